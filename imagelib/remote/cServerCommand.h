#pragma once
// The commands of the image-server protocol: the text of each command with its arguments, in
// the form the server's version asks for, and how it travels (GET or POST, the data URL or the
// image server, the slide path or the root).
//
// A command is one text: a keyword, then arguments each preceded by "+". A text argument is
// converted from Latin-1 to UTF-8 and percent-encoded with an empty keep set; numbers are
// decimal.
#include "base/cString.h"

#include <string>

class cRemoteConnection;
struct cClientContext;

class cServerCommand {
public:
    // Picture codes of the "0+0+w+h+code+50" command.
    enum ImageCode { kThumbnailImage = -1, kLabelImage = -2, kMacroImage = -3 };

    // Server versions from which command forms change.
    static constexpr int kLayeredVersion = 6;     // DIR3, INFO3, LINFO, PINFO+layer
    static constexpr int kSideFlagsVersion = 7;   // DIR3+I
    static constexpr int kCompressionVersion = 9; // DIR3+I+C
    static constexpr int kOutputLayerVersion = 10; // RUNALGORITHM with output layer

    cString text;
    bool post = false;
    // Sent with `request`, so it may address the data URL; otherwise with `exchange`.
    bool data = false;
    // The request line carries the slide or folder path; otherwise only "/" and the command.
    bool withPath = true;

    // Sends the command over the connection; the reply (or the error body) lands in `reply`.
    bool send(cRemoteConnection& connection, cClientContext& context, std::string& reply) const;

    // Latin-1 text to UTF-8, then percent-encoded with an empty keep set.
    static cString textArgument(const char* latin1);
    // The part of a slide path that root commands carry on an access-token path ("/@@token/"):
    // the path up to and including the "/" that ends the token, without the leading "/"; empty
    // when the path holds no token.
    static cString pathPrefix(const char* slidePath);

    // Folders (main, folder path).
    static cServerCommand folderListing(int versionMajor);
    static cServerCommand folderInfo();
    static cServerCommand folderTitle(const char* title);

    // Slide information.
    static cServerCommand xinfo(bool withSideImages);
    static cServerCommand finfo();
    static cServerCommand info(int versionMajor);
    static cServerCommand linfo();
    static cServerCommand pinfo(int versionMajor, int layer);
    static cServerCommand cinfo(int level, int layer);
    static cServerCommand picture(int width, int height, int imageCode);
    static cServerCommand block(int column, int row, int level, int layer);
    static cServerCommand profile();
    static cServerCommand prescan();
    static cServerCommand getUri();

    // Slide data.
    static cServerCommand slideTitle(const char* title);
    static cServerCommand getAnnotations(bool second);
    static cServerCommand putAnnotations(const char* document);
    static cServerCommand getViewSet();
    static cServerCommand putViewSet(const char* document);
    static cServerCommand rename(const char* newName);
    static cServerCommand remove();
    static cServerCommand makeKzq(const char* fusedSetXml);

    // Server-side analysis and services.
    static cServerCommand runAlgorithm(int versionMajor, const char* macro, long inputLayer, bool markup,
                                       const char* macroXml, int outputLayer, bool preprocess);
    static cServerCommand algorithmStatus(int jobNumber);
    static cServerCommand getMacroInfo(const char* slidePath, const char* macro);
    static cServerCommand resetMacroList(const char* slidePath);
    static cServerCommand doDBCall(const char* method, const char* inputXml);
    static cServerCommand getAccessLevel();
    static cServerCommand getUserRights();
    static cServerCommand getMacroList();
    static cServerCommand getNextAnnotationId();
    static cServerCommand getId();

    // A file of a web-slide folder, asked of a plain web server or of the data URL (`data`).
    static cServerCommand webFile(const char* name, bool data);

    // The literal information requests.
    static const char* const kXinfoWithSideImages;
    static const char* const kXinfoPlain;
};
