#pragma once

#include "tester/TesterSession.h"
#include "tests/support/FakeHidBackend.h"
#include "tests/support/FormView.h"
#include "tests/support/RecordingPrompts.h"
#include "ui/Main.h"
#include "ui/PcFilesPanel.h"
#include "ui/StoredFilesPanel.h"

#include <QCoreApplication>
#include <QTest>

#include <memory>

// A main window on the fake HID bus, with its boxes and dialogs answered by
// RecordingPrompts. Devices plugged before start() are present at start-up.
struct FormHarness
{
    FakeHidBackend backend;
    RecordingPrompts prompts;
    std::unique_ptr<TMainForm> form;

    std::shared_ptr<FakeHidDevice> plugTester(const QString &path = QStringLiteral("tester"),
                                              const TesterModel::Settings &settings = {})
    {
        auto device = FakeHidDevice::tester(path, settings);
        backend.plug(device, form != nullptr);
        settle();
        return device;
    }

    std::shared_ptr<FakeHidDevice> plugOther(const QString &path = QStringLiteral("mouse"))
    {
        auto device = FakeHidDevice::other(path);
        backend.plug(device, form != nullptr);
        settle();
        return device;
    }

    void unplug(const QString &path)
    {
        backend.unplug(path);
        settle();
    }

    TMainForm *start(const QStringList &arguments = {})
    {
        form = std::make_unique<TMainForm>(&backend, &prompts, arguments);
        form->FormCreate(form.get());
        return form.get();
    }

    // The controller takes device changes from the event loop.
    static void settle()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
};
