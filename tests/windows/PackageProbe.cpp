// Stands in for the window program in the package tests while kvl-utility does not
// yet build for Windows: a Widgets program with the same DLLs and plugins, which
// says which styles it can load from where it is installed.
#include <QApplication>
#include <QMainWindow>
#include <QStyleFactory>

#include <cstdio>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.show();
    std::printf("styles: %s\n", qPrintable(QStyleFactory::keys().join(QLatin1Char(' '))));
    return 0;
}
