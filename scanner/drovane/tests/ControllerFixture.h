#pragma once
// A control made directly, on the GUI thread, against the fake scanner service.
#include <memory>
#include <string>

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include "messaging/QvkLogger.h"
#include "scanner/drovane/control/CController.h"
#include "testing/FakeScannerService.h"
#include "testing/QtApp.h"
#include "testing/TempEnv.h"

namespace drovanetest {

class ControllerTest : public fixture::TempEnvTest {
protected:
    void SetUp() override
    {
        fixture::TempEnvTest::SetUp();
        fixture::qtApp();
        ASSERT_TRUE(service.ok());
        control = std::make_unique<drovane::CController>();
        control->setTimeOut(300);
    }
    void TearDown() override { control.reset(); }

    void connect()
    {
        control->setHost("127.0.0.1");
        control->setPort(service.port());
        int32_t stat = 7;
        ASSERT_EQ(control->Connect(stat), com::S_OK);
        ASSERT_EQ(stat, 0);
        ASSERT_TRUE(service.waitForConnections(1, 5000));
    }
    std::string log()
    {
        static_cast<QvkLogger*>(control->logger())->Flush();
        return fixture::readFile(env.stateDir() / drovane::kControllerLogName).value_or("");
    }
    // The last request read on the first connection.
    fixture::ScannerRequest lastRequest(size_t count)
    {
        EXPECT_TRUE(service.waitForRequests(0, count, 5000));
        auto all = service.requests(0);
        return all.empty() ? fixture::ScannerRequest{} : all.back();
    }
    // An unsolicited message on the first connection, once the service has set it up (it
    // accepts before its connection thread has registered the connection).
    bool push(const std::string& type, const std::string& fields)
    {
        return QTest::qWaitFor([&] { return service.push(0, type, fields); }, 5000);
    }
    void rule(const std::string& type, fixture::ScannerRule::Replies replies, const std::string& final = "<Stat>0</Stat>",
              int delayMs = 0)
    {
        fixture::ScannerRule r;
        r.messageType = type;
        r.replies = replies;
        r.finalFields = final;
        r.delayMs = delayMs;
        service.setRule(r);
    }

    fixture::FakeScannerService service;
    std::unique_ptr<drovane::CController> control;
};

} // namespace drovanetest
