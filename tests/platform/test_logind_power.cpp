// lumidor-test: dbus
#include "platform/power.h"
#include "support/mock_logind.h"

#include <gtest/gtest.h>

using namespace lumidor;
using namespace lumidor::test;

namespace {
const TPowerAction kActions[] = {TPowerAction::PowerOff, TPowerAction::Reboot, TPowerAction::Suspend,
                                 TPowerAction::Hibernate};
}

TEST(LogindPower, RequestsReachLogindWithoutInteraction)
{
    TMockLogind logind;
    const std::unique_ptr<IPower> power = CreateLogindPower();
    for (TPowerAction action : kActions) {
        QString error;
        EXPECT_TRUE(power->Request(action, &error)) << error.toStdString();
    }
    EXPECT_EQ(logind.Calls(),
              (QStringList{QStringLiteral("PowerOff false"), QStringLiteral("Reboot false"),
                           QStringLiteral("Suspend false"), QStringLiteral("Hibernate false")}));
}

TEST(LogindPower, AllowedOnlyWhenLogindSaysYes)
{
    TMockLogind logind;
    const std::unique_ptr<IPower> power = CreateLogindPower();
    const struct
    {
        const char *answer;
        bool allowed;
    } cases[] = {{"yes", true}, {"no", false}, {"challenge", false}, {"na", false}};
    for (const auto &c : cases) {
        for (TPowerAction action : kActions) {
            const QString check = TLogindPower::CheckMethodName(action);
            logind.SetCheckAnswer(check, QString::fromLatin1(c.answer));
            logind.ClearCalls();
            EXPECT_EQ(power->Allowed(action), c.allowed) << check.toStdString() << " " << c.answer;
            EXPECT_EQ(logind.Calls(), QStringList{check});
        }
    }
}

TEST(LogindPower, RefusedRequestGivesLogindsReason)
{
    TMockLogind logind;
    logind.FailAction(QStringLiteral("Hibernate"));
    const std::unique_ptr<IPower> power = CreateLogindPower();
    QString error;
    EXPECT_FALSE(power->Request(TPowerAction::Hibernate, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("Access denied by test"))) << error.toStdString();
    EXPECT_TRUE(power->Request(TPowerAction::Suspend));
}

TEST(LogindPower, WithoutMockTheTestsReachNoLogind)
{
    // The test main points logind calls at an address where nothing listens.
    const std::unique_ptr<IPower> power = CreateLogindPower();
    for (TPowerAction action : kActions) {
        QString error;
        EXPECT_FALSE(power->Allowed(action));
        EXPECT_FALSE(power->Request(action, &error));
        EXPECT_FALSE(error.isEmpty());
    }
}
