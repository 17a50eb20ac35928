#include "remote/cServerCommand.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct CommandCase {
    const char* name;
    cServerCommand command;
    const char* text;
    bool post;
    bool data;
    bool withPath;
};

class CommandForm : public ::testing::TestWithParam<CommandCase> {};

TEST_P(CommandForm, TextAndTransport)
{
    const CommandCase& c = GetParam();
    EXPECT_EQ(c.command.text.str(), c.text);
    EXPECT_EQ(c.command.post, c.post);
    EXPECT_EQ(c.command.data, c.data);
    EXPECT_EQ(c.command.withPath, c.withPath);
}

using C = cServerCommand;
constexpr bool GET = false, POST = true, MAIN = false, DATA = true, ROOT = false, PATH = true;

INSTANTIATE_TEST_SUITE_P(
    ByServerVersion, CommandForm,
    ::testing::Values(
        CommandCase{"ListingV5", C::folderListing(5), "", GET, MAIN, PATH},
        CommandCase{"ListingV6", C::folderListing(6), "DIR3", GET, MAIN, PATH},
        CommandCase{"ListingV7", C::folderListing(7), "DIR3+I", GET, MAIN, PATH},
        CommandCase{"ListingV8", C::folderListing(8), "DIR3+I", GET, MAIN, PATH},
        CommandCase{"ListingV9", C::folderListing(9), "DIR3+I+C", GET, MAIN, PATH},
        CommandCase{"ListingV12", C::folderListing(12), "DIR3+I+C", GET, MAIN, PATH},
        CommandCase{"InfoV5", C::info(5), "INFO", GET, DATA, PATH},
        CommandCase{"InfoV6", C::info(6), "INFO3", GET, DATA, PATH},
        CommandCase{"PinfoV5", C::pinfo(5, 0), "PINFO", GET, DATA, PATH},
        CommandCase{"PinfoV6", C::pinfo(6, 0), "PINFO+0", GET, DATA, PATH},
        CommandCase{"PinfoV9Layer3", C::pinfo(9, 3), "PINFO+3", GET, DATA, PATH},
        CommandCase{"RunV9", C::runAlgorithm(9, "Count", 2, true, nullptr, 5, true), "RUNALGORITHM+Count+@2+1",
                    POST, DATA, PATH},
        CommandCase{"RunV9Xml", C::runAlgorithm(9, "My macro", 2, false, "<m a=\"\xE9\"/>", 5, true),
                    "RUNALGORITHM+My%20macro+@2+0+<m a=\"\xC3\xA9\"/>", POST, DATA, PATH},
        CommandCase{"RunV10", C::runAlgorithm(10, "Count", -1, true, nullptr, 4, false),
                    "RUNALGORITHM+Count+@-1+1+0+4+0", POST, DATA, PATH},
        CommandCase{"RunV10EmptyXml", C::runAlgorithm(10, "Count", 3, false, "", 4, true),
                    "RUNALGORITHM+Count+@3+0+0+4+1", POST, DATA, PATH},
        CommandCase{"RunV10Xml", C::runAlgorithm(10, "Count", 3, false, "<m/>", 4, true),
                    "RUNALGORITHM+Count+@3+0+<m/>+4+1", POST, DATA, PATH}),
    [](const auto& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(
    Commands, CommandForm,
    ::testing::Values(
        CommandCase{"FolderInfo", C::folderInfo(), "INFO", GET, MAIN, PATH},
        // Folder titles are percent-encoded without UTF-8 conversion, slide titles with it.
        CommandCase{"FolderTitle", C::folderTitle("Caf\xE9 1+2"), "TITLE+Caf%E9%201%2B2", GET, MAIN, PATH},
        CommandCase{"SlideTitle", C::slideTitle("Caf\xE9 1+2"), "TITLE+Caf%C3%A9%201%2B2", GET, DATA, PATH},
        CommandCase{"XinfoFull", C::xinfo(true),
                    "XINFO+<xinfo><getthumb/><getlabel%20crypt=\"IDEA\"/><getmacro%20crypt=\"IDEA\"/>"
                    "<getprofile/><commonlevels/></xinfo>",
                    GET, DATA, PATH},
        CommandCase{"XinfoPlain", C::xinfo(false), "XINFO+<xinfo><commonlevels/></xinfo>", GET, DATA, PATH},
        CommandCase{"Finfo", C::finfo(), "FINFO", GET, DATA, PATH},
        CommandCase{"Linfo", C::linfo(), "LINFO", GET, DATA, PATH},
        CommandCase{"Cinfo", C::cinfo(2, 1), "CINFO+2+1", GET, DATA, PATH},
        CommandCase{"Thumbnail", C::picture(250, 0, C::kThumbnailImage), "0+0+250+0+-1+50", GET, MAIN, PATH},
        CommandCase{"Label", C::picture(100, 80, C::kLabelImage), "0+0+100+80+-2+50", GET, MAIN, PATH},
        CommandCase{"Macro", C::picture(100, 80, C::kMacroImage), "0+0+100+80+-3+50", GET, MAIN, PATH},
        CommandCase{"Block", C::block(12, 7, 3, 1), "BLOCK+12+7+3+1", GET, MAIN, PATH},
        CommandCase{"Profile", C::profile(), "PROFILE", GET, DATA, PATH},
        CommandCase{"Prescan", C::prescan(), "PRESCAN", GET, DATA, PATH},
        CommandCase{"GetUri", C::getUri(), "GETURI", GET, DATA, PATH},
        CommandCase{"GetAnnotations", C::getAnnotations(false), "GETANNOTATIONS", GET, DATA, PATH},
        CommandCase{"GetAnnotations2", C::getAnnotations(true), "GETANNOTATIONS2", GET, DATA, PATH},
        CommandCase{"PutAnnotations", C::putAnnotations("<Annotations a=\"1\"/>"),
                    "PUTANNOTATIONS+<Annotations%20a%3D%221%22%2F>", POST, DATA, PATH},
        CommandCase{"GetViewSet", C::getViewSet(), "GETVIEWSET", GET, DATA, PATH},
        CommandCase{"PutViewSet", C::putViewSet("<ViewSettings/>"), "PUTVIEWSET+<ViewSettings%2F>", POST, DATA, PATH},
        CommandCase{"Rename", C::rename("new name.kvd"), "RENAME+new%20name.kvd", GET, DATA, PATH},
        CommandCase{"Delete", C::remove(), "DELETE", GET, DATA, PATH},
        CommandCase{"MakeKzq", C::makeKzq("<a/>"), "MAKEKZQ+<a%2F>", GET, DATA, PATH},
        CommandCase{"Status", C::algorithmStatus(42), "ALGORITHMSTATUS+42", GET, DATA, PATH},
        CommandCase{"MacroInfo", C::getMacroInfo("/slides/a.kvd", "Count"), "GETMACROINFO?Count", GET, DATA, ROOT},
        // Names never bring separators or line breaks into the request.
        CommandCase{"MacroInfoOddName", C::getMacroInfo("/a.kvd", "a b+c\r\n"), "GETMACROINFO?a%20b%2Bc%0D%0A", GET,
                    DATA, ROOT},
        CommandCase{"MacroInfoToken", C::getMacroInfo("/@@tok/slides/a.kvd", "Count"), "@@tok/GETMACROINFO?Count",
                    GET, DATA, ROOT},
        CommandCase{"ResetMacroList", C::resetMacroList("/a.kvd"), "RESET?MACROLIST", GET, DATA, ROOT},
        CommandCase{"ResetMacroListToken", C::resetMacroList("/x/@@tok"), "x/@@tok/RESET?MACROLIST", GET, DATA, ROOT},
        CommandCase{"DbCall", C::doDBCall("GetCase", "<in v=\"1\"/>"), "DODBCALL+GetCase+<in%20v%3D%221%22%2F>", POST,
                    DATA, PATH},
        CommandCase{"DbCallNoInput", C::doDBCall("GetCase", ""), "DODBCALL+GetCase", POST, DATA, PATH},
        CommandCase{"AccessLevel", C::getAccessLevel(), "GETACCESSLEVEL", POST, DATA, PATH},
        CommandCase{"UserRights", C::getUserRights(), "GETUSERRIGHTS", GET, DATA, PATH},
        CommandCase{"MacroList", C::getMacroList(), "GETMACROLIST", GET, DATA, ROOT},
        CommandCase{"NextAnnotationId", C::getNextAnnotationId(), "GETNEXTANNOTATIONID", GET, DATA, PATH},
        CommandCase{"Id", C::getId(), "GETID", GET, DATA, PATH},
        CommandCase{"WebFileMain", C::webFile("SlideThumb.jpg", false), "SlideThumb.jpg", GET, MAIN, PATH},
        CommandCase{"WebFileData", C::webFile("title.txt", true), "title.txt", GET, DATA, PATH}),
    [](const auto& info) { return info.param.name; });

TEST(ServerCommandTest, TextArgumentIsUtf8ThenPercentEncoded)
{
    EXPECT_EQ(C::textArgument("a b/\xE4").str(), "a%20b%2F%C3%A4");
    EXPECT_EQ(C::textArgument("#$%&'+=?\"").str(), "%23%24%25%26%27%2B%3D%3F%22");
    EXPECT_EQ(C::textArgument(nullptr).str(), "");
}

TEST(ServerCommandTest, PathPrefixOnlyForTokenPaths)
{
    EXPECT_EQ(C::pathPrefix("/slides/a.kvd").str(), "");
    EXPECT_EQ(C::pathPrefix("/@@tok/a.kvd").str(), "@@tok/");
    EXPECT_EQ(C::pathPrefix("/@@tok").str(), "@@tok/");
    EXPECT_EQ(C::pathPrefix(nullptr).str(), "");
}

} // namespace
