#pragma once
// The image-server calls of a remote slide: each sends its command over the slide's connection
// and reads the reply, refuses what a plain web server cannot do without sending anything,
// checks documents before they go out and after they arrive, and applies the fallbacks of older
// servers. Errors go to the context's messenger with a code; the result is false.
//
// Codes of this unit: 180-188, 276 and 277 (refused for a web server), 223 (a document that
// arrived is not the one asked for), 228 (a document to send is not valid), 224 (a reply that
// lacks the fields its command promises). Transport and status codes come from the connection.
#include "base/cString.h"
#include "base/cXmlDomNode.h"
#include "remote/cServerReply.h"

#include <cstdint>
#include <string>

class cRemoteConnection;
struct cClientContext;

namespace cServerProtocol {

// Texts of the version fallbacks.
inline constexpr const char* kFullAccessLevel = "FullAccess";
inline constexpr const char* kFullUserRights = "SaveAnnotations=1 SaveMacro=1 RunAnalysis=1 ViewLabel=1";
// Older servers answer the rights commands with these version codes (major x 1000 + minor)
// or below; a failed command then counts as full rights.
inline constexpr int kAccessLevelFallbackVersion = 8001;
inline constexpr int kUserRightsFallbackVersion = 9999;

// The connection's last exchange brought no answer of the server's: the login was refused
// (401) or no reply arrived. Such a failure never grants rights.
bool refusedOrUnanswered(const cRemoteConnection& connection);

// Slide information of servers without XINFO.
bool getFileInfo(cRemoteConnection& connection, cClientContext& context, cFileInfoReply& out);
bool getImageInfo(cRemoteConnection& connection, cClientContext& context, cImageInfoReply& out);
bool getLayerInfo(cRemoteConnection& connection, cClientContext& context, cLayerInfoReply& out);
bool getLevelInfo(cRemoteConnection& connection, cClientContext& context, int layer, cLevelInfoReply& out);
// Raw bytes; nothing (false, no message) from a web server.
bool getCompressionTables(cRemoteConnection& connection, cClientContext& context, int level, int layer,
                          std::string& out);
bool getPrescan(cRemoteConnection& connection, cClientContext& context, std::string& out);
// The ICC profile, decoded from its Base64 reply.
bool getProfile(cRemoteConnection& connection, cClientContext& context, std::string& out);

// Annotations: the document, whose root must be `Annotations`. A web server is asked for its
// "annotations.xml".
bool getAnnotations(cRemoteConnection& connection, cClientContext& context, bool second, cXmlDomNode& document);
bool putAnnotations(cRemoteConnection& connection, cClientContext& context, const char* document);
// View settings: the reply text, whose root must be `ViewSettings`.
bool getViewSettings(cRemoteConnection& connection, cClientContext& context, std::string& document);
bool putViewSettings(cRemoteConnection& connection, cClientContext& context, const char* document);

bool setTitle(cRemoteConnection& connection, cClientContext& context, const char* title);
bool rename(cRemoteConnection& connection, cClientContext& context, const char* newName);
bool remove(cRemoteConnection& connection, cClientContext& context);

// Starts a server-side run; the job number is the server's, 0 when its reply names none.
bool runAlgorithm(cRemoteConnection& connection, cClientContext& context, const char* macro, long inputLayer,
                  bool markup, const char* macroXml, int outputLayer, bool preprocess, int& jobNumber);
bool getAlgorithmStatus(cRemoteConnection& connection, cClientContext& context, int jobNumber,
                        cAlgorithmStatusReply& out);

// Text results. `result` is the reply text on success. When the exchange fails, resetMacroList
// and doDBCall give "Error: <error body>" in `result`; the others leave it empty.
bool getMacroInfo(cRemoteConnection& connection, cClientContext& context, const char* macro, cString& result);
bool resetMacroList(cRemoteConnection& connection, cClientContext& context, cString& result);
bool doDBCall(cRemoteConnection& connection, cClientContext& context, const char* method, const char* inputXml,
              cString& result);
// Servers up to the fallback versions that fail the command with a reply (any status but 401)
// give full rights; a refused login or a transport failure gives nothing.
bool getAccessLevel(cRemoteConnection& connection, cClientContext& context, cString& result);
bool getUserRights(cRemoteConnection& connection, cClientContext& context, cString& result);

// Sends a fused-set XML and answers with the document
// <MakeKzq><ImageId>n</ImageId><Status>PASS</Status></MakeKzq> (Status holds the reply text
// when the server refused). False when the XML does not parse, for a web server, or when the
// request failed.
bool makeKzq(cRemoteConnection& connection, cClientContext& context, const char* xml, cString& result);

// Requests of the image access client itself.
bool getMacroList(cRemoteConnection& connection, cClientContext& context, std::string& list);
bool getNextAnnotationId(cRemoteConnection& connection, cClientContext& context, int& id);
bool getId(cRemoteConnection& connection, cClientContext& context, int& id);

} // namespace cServerProtocol
