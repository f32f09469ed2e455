#include "login_url.h"

#include <gtest/gtest.h>

using namespace ks::launcher;

namespace {

TEST(LoginUrl, FieldsArePercentEncodedInCodePage936)
{
    const struct
    {
        const char* typed;
        const char* sent;
    } cases[] = {
        {"user01", "user01"},
        {"a-b.c_d~e", "a-b.c_d~e"},
        {"p&w#d", "p%26w%23d"},
        {"a b+c=d?e/f%g", "a%20b%2Bc%3Dd%3Fe%2Ff%25g"},
        {"中文", "%D6%D0%CE%C4"},          // code page 936 bytes
        {"\xE2\x82\xAC", "%80"},           // the euro sign: one byte in code page 936
        {"x\xF0\x9F\x98\x80", "x%F0%9F%98%80"},  // not in code page 936: its UTF-8 bytes
        {"\xC3\x28", "%C3%28"},            // malformed UTF-8: the bytes as they are
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EncodeLoginField(c.typed), c.sent) << c.typed;
    }
}

TEST(LoginUrl, BuildsTheEndpointsRequest)
{
    EXPECT_EQ(BuildLoginUrl("127.0.0.1:8080/base", "张三", "p&w"),
              "http://127.0.0.1:8080/base/ry/ryUserAction_userLoginBackFtpInfo.action"
              "?ryUserVB.loginName=%D5%C5%C8%FD&ryUserVB.loginPassword=p%26w");
}

}  // namespace
