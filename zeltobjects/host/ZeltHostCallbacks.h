#pragma once
// The host functions that plug-ins call back, by the addresses they receive in the
// CallbackList record. Those with a callback object get the proxy's address back and act only
// when it names a live proxy. None throws.
#include "zeltobjects/abi/zelt_plugin_abi.h"

namespace zelt {

void ResultCallback(const char* resultXml, int flag);
int ProgressCallback(const char* progressXml);
int GetParameterCallback(void* object, int index, const char* name, int* size, char* buffer);
int SetParameterCallback(void* object, const char* parametersXml);
int OverlapCallback(void* object, const char* boxXml);
int AttributeCallback(void* object, int kind, const char* name, char* buffer, int bufferSize);
int ClassifierDefinitionCallback(void* object, int index, char* name, unsigned* nameSize,
                                 char* definition, unsigned* definitionSize);
int TiffIn(unsigned char* destination, const char* fileName, int* width, int* height, int* bytesPerPixel);
int TiffOut(const unsigned char* pixels, const char* fileName, int width, int height, int samplesPerPixel);
int SetError(void* object, int code, const char* format, ...) __attribute__((format(printf, 3, 4)));
void Log(void* object, int severity, int logLevel, const char* format, ...) __attribute__((format(printf, 4, 5)));
// The log function of a run's markup image client and its compressor: every text goes to the
// proxy's messages as information.
void compressorMessage(void* proxy, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The error function of a run's markup image client: the text goes to the proxy's messages as
// an error; the code is not used and the proxy's last error stays as it is.
int reportImageError(void* proxy, int code, const char* format, ...) __attribute__((format(printf, 3, 4)));

// One entry of the callback list, in the order the list is written.
struct HostCallback {
    const char* name;
    const void* function;
    bool hasObject; // TiffIn and TiffOut need no object
};
inline constexpr int kHostCallbackCount = 11;
const HostCallback* hostCallbacks();

} // namespace zelt
