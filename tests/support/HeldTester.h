#pragma once

#include "hid/HidDeviceController.h"
#include "tester/TesterLink.h"
#include "tests/support/FakeHidBackend.h"

#include <memory>

// A simulated tester on the fake bus, checked out for a link; released again
// on the way out. cutAfter() makes it stop answering part-way, as an unplugged
// tester does, until replug().
struct HeldTester
{
    FakeHidBackend backend;
    std::shared_ptr<FakeHidDevice> tester;
    std::unique_ptr<HidDeviceController> controller;
    TesterLink link;
    HidDevice *device = nullptr;
    int reports = 0; // output reports the tester took since cutAfter()
    int cutAt = -1;

    explicit HeldTester(const TesterModel::Settings &settings = {},
                        const QString &path = QStringLiteral("tester"))
    {
        tester = FakeHidDevice::tester(path, settings);
        backend.plug(tester, false);
        controller = std::make_unique<HidDeviceController>(&backend);
        controller->checkOut(device, TesterLink::VendorId, TesterLink::ProductId);
    }
    ~HeldTester()
    {
        if (HidDevice *d = link.release())
            controller->checkIn(d);
    }
    HoldResult hold() { return link.hold(device); }

    void cutAfter(int count)
    {
        reports = 0;
        cutAt = count;
        tester->responder = [this](const QByteArray &report) {
            if (cutAt >= 0 && ++reports > cutAt) {
                tester->pluggedIn = false;
                return QList<QByteArray>{};
            }
            return tester->model->handleOutputReport(report);
        };
    }
    void replug()
    {
        cutAt = -1;
        tester->responder = nullptr;
        tester->pending.clear();
        tester->pluggedIn = true;
    }
};
