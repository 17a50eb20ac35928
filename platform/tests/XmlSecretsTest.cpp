/*
 * Feeds XML fragments to maskXmlSecrets and compares the whole output, so text that must stay is
 * checked as strictly as text that must go. The first test covers small cases of markup, the
 * second covers depth and length.
 */
#include "platform/XmlSecrets.h"

#include <gtest/gtest.h>

namespace {

using platform::maskXmlSecrets;

TEST(XmlSecrets, SecretsAreFoundByTheMarkupNotByTheirLook)
{
    // Each run of secret text becomes four asterisks whatever its length, with quotes, spacing,
    // comments and CDATA marks kept. A comment inside a secret splits it into two masked runs, and
    // text in a child of Password is masked too. Names must match whole: Authtok is masked,
    // Authtoken is not. Input cut off inside a value is still masked to its end.
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"<Login password=\"a\" user=\"u\"/>", "<Login password=\"****\" user=\"u\"/>"},
        {"<User Name=\"x password=\" password=\"secret\"/>", "<User Name=\"x password=\" password=\"****\"/>"},
        {"<User Name=\"password='\" password='secret'/>", "<User Name=\"password='\" password='****'/>"},
        {"<User  password = \"s\"  Name=\"n\">", "<User  password = \"****\"  Name=\"n\">"},
        {"<Password Value='v'>t</Password>", "<Password Value='****'>****</Password>"},
        {"<Data><Name>Value=\"x\" &lt;Password&gt;</Name><Password Value=\"v\"/></Data>",
         "<Data><Name>Value=\"x\" &lt;Password&gt;</Name><Password Value=\"****\"/></Data>"},
        {"<Password>t</Password><Authtok>k</Authtok><Authtoken>x</Authtoken>",
         "<Password>****</Password><Authtok>****</Authtok><Authtoken>x</Authtoken>"},
        {"<Authtok><![CDATA[k]]></Authtok><Name><![CDATA[<Authtok>n</Authtok>]]></Name>",
         "<Authtok><![CDATA[****]]></Authtok><Name><![CDATA[<Authtok>n</Authtok>]]></Name>"},
        {"<Authtok>a<!--c-->b</Authtok>", "<Authtok>****<!--c-->****</Authtok>"},
        {"<Password><a>x</a>y</Password><b>z</b>", "<Password><a>****</a>****</Password><b>z</b>"},
        {"<Name>password=\"x\" a < b</Name>", "<Name>password=\"x\" a < b</Name>"},
        {"<Authtok>1 < 2</Authtok>", "<Authtok>****</Authtok>"},
        // Text around the markup, and markup that is cut off.
        {"New Participant   <User Name=\"a\" password=\"s\"/>", "New Participant   <User Name=\"a\" password=\"****\"/>"},
        {"<User password=\"secret and all the rest", "<User password=\"****"},
        {"<Data><Authtok>secret", "<Data><Authtok>****"},
        {"<Authtok", "<Authtok"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(maskXmlSecrets(c.in), c.out) << c.in;
}

TEST(XmlSecrets, DeepAndLongTextsTakeOnePass)
{
    // Nesting a million deep costs no stack, and a long secret is masked whole.
    std::string deep;
    for (int i = 0; i < 1'000'000; ++i)
        deep += "<a>";
    deep += "<Authtok>" + std::string(100000, 'q') + "</Authtok>";
    const std::string masked = maskXmlSecrets(deep);
    // A million "<a>" tags of 3 characters, then "<Authtok>" (9), the mask (4) and "</Authtok>"
    // (10).
    EXPECT_EQ(masked.size(), 3'000'000u + 9 + 4 + 10);
    // No tag contains a 'q', so one found here could only come from the secret.
    EXPECT_EQ(masked.find('q'), std::string::npos);
}

} // namespace
