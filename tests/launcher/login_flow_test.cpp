/*
 * Checks the refusals CLoginFlow::Check makes before any request is sent. An empty password is
 * refused first, and a program folder without server.ini gives the missing-server message. Both
 * attempts log the typed user and password, with the password masked unless it is empty.
 */
#include "login_flow.h"

#include "launcher/launcher_fixture.h"

#include <gtest/gtest.h>

using namespace ks::launcher;
using namespace ks::test::launcher;

namespace {

TEST(LoginFlowCheck, RefusalsBeforeTheRequest)
{
    const std::string noConfig = MakeProgramDir({});
    const CDailyLog log(noConfig);
    const CLoginFlow flow(log, noConfig);

    const t_loginCheck empty = flow.Check("user", "");
    EXPECT_FALSE(empty.proceed);
    EXPECT_EQ(empty.status, "用户名与密码不能为空");

    const t_loginCheck missing = flow.Check("user", "pw");
    EXPECT_FALSE(missing.proceed);
    EXPECT_EQ(missing.status, "无法获取服务器信息，请检查配置");

    // The refusal of empty fields is shown, not logged.
    EXPECT_EQ(LogTexts(noConfig), (std::vector<std::string>{
                                      "输入的用户名是：user   输入的密码是：",
                                      "输入的用户名是：user   输入的密码是：******",
                                      "无法获取服务器信息，请检查配置",
                                  }));
}

}  // namespace
