/*
 * The binary contract between the algorithm framework (the host) and an algorithm plug-in.
 *
 * A plug-in is a shared object loaded with dlopen(absolute path, RTLD_NOW | RTLD_LOCAL). It
 * exports the plain C functions below by name and nothing else (hidden visibility for all
 * other symbols, so two plug-ins never bind to each other's copies of shared classes). The
 * host hands the plug-in the addresses of its callback functions, and of the host object they
 * act on, as text inside the start-up record; records of every kind cross as XML text in
 * buffers the caller supplies. No C++ exception may leave an exported function or a callback.
 *
 * Addresses written as text are 16 upper-case hexadecimal digits (a null address is sixteen
 * zeros); readers accept 1 to 16 digits with an optional "0x".
 */
#ifndef ZELT_PLUGIN_ABI_H
#define ZELT_PLUGIN_ABI_H

#ifdef __cplusplus
extern "C" {
#endif

#define ZELT_PLUGIN_EXPORT __attribute__((visibility("default")))

/* Result codes shared by exports, callbacks and records. */
#define ZELT_OK 0
#define ZELT_E_FILE_NOT_FOUND (-1001)      /* plug-in file not found */
#define ZELT_E_BUFFER_TOO_SMALL (-1003)    /* the needed size is written back */
#define ZELT_E_NOT_LOADED (-1004)          /* plug-in not loaded or not initialised */
#define ZELT_E_BAD_RECORD (-1006)          /* text is not the expected record */
#define ZELT_E_BAD_RESULT_TYPE (-1007)     /* result Type missing/unknown; attribute not found */
#define ZELT_E_NO_PARAMETER (-1008)        /* no such parameter */
#define ZELT_E_NO_CLASSIFIER (-1011)       /* no classifier definition */
#define ZELT_E_REGION_REFUSED (-1012)      /* region initialisation refused */
#define ZELT_E_PARAMETER_MISUSE (-1013)    /* parameter type misuse */
#define ZELT_E_NO_NAME (-1014)             /* no name given */
#define ZELT_E_MISSING_EXPORT (-4006)      /* required export missing; no callback object */
#define ZELT_E_ANALYSIS_FAILED (-5001)     /* analysis failed */
#define ZELT_STOP_REQUESTED 2009           /* ProgressCallback: the host asks the run to stop */
#define ZELT_E_FAIL ((int)0x80004005)      /* general failure, e.g. an exception was caught */

/* Message severities of Log and of the host's message sink. */
#define ZELT_SEVERITY_INFO 0
#define ZELT_SEVERITY_WARNING 1
#define ZELT_SEVERITY_ERROR 2

/* Version of the plug-in interface written by plug-ins (ZeltVersion of the title record). */
#define ZELT_PLUGIN_INTERFACE_VERSION 20001

/* ---- Exports of a plug-in ------------------------------------------------------------- */

/* Start-up: null text first (create the algorithm object), then the ZeltInitXml text. */
typedef int (*ZeltInitializeFn)(const char* startupXml);
typedef int (*ZeltTerminateFn)(void);
/* Writes the ZeltInfo text (at most *size characters plus a terminating zero); -1003 with
 * the needed length in *size when it does not fit. */
typedef int (*ZeltGetTitleInfoFn)(char* buffer, int* size);
typedef int (*ZeltSetParameterListFn)(const char* parameterListXml);
typedef int (*ZeltSetParameterFn)(const char* parameterXml);
typedef int (*ZeltInitAlgoParametersFn)(void);
typedef int (*ZeltInitRegionResultsFn)(int regionCount, int currentRegion);
/* Optional: the RegionResults text in place of InitRegionResults. */
typedef int (*ZeltInitRegionResults2Fn)(const char* regionResultsXml);
typedef int (*ZeltAnalyzeImageBufferFn)(const char* viewXml, const char* viewPosXml);
typedef int (*ZeltPostRunCleanupFn)(void);
/* Registration in the machine scope of the settings layer (value = title, data = path). */
typedef int (*ZeltDllRegisterServerFn)(void);
typedef int (*ZeltDllUnregisterServerFn)(void);

#define ZELT_EXPORT_INITIALIZE "Initialize"
#define ZELT_EXPORT_TERMINATE "Terminate"
#define ZELT_EXPORT_GET_TITLE_INFO "GetTitleInfo"
#define ZELT_EXPORT_SET_PARAMETER_LIST "SetParameterList"
#define ZELT_EXPORT_SET_PARAMETER "SetParameter"
#define ZELT_EXPORT_INIT_ALGO_PARAMETERS "InitAlgoParameters"
#define ZELT_EXPORT_INIT_REGION_RESULTS "InitRegionResults"
#define ZELT_EXPORT_INIT_REGION_RESULTS2 "InitRegionResults2"
#define ZELT_EXPORT_ANALYZE_IMAGE_BUFFER "AnalyzeImageBuffer"
#define ZELT_EXPORT_POST_RUN_CLEANUP "PostRunCleanup"
#define ZELT_EXPORT_REGISTER_SERVER "DllRegisterServer"
#define ZELT_EXPORT_UNREGISTER_SERVER "DllUnregisterServer"

/* The class-factory entry points every COM module of the system has, with the COM layer's
 * result codes. A plug-in serves no classes: DllGetClassObject clears *object and answers
 * "class not available" (E_POINTER without a place for the object); DllCanUnloadNow answers
 * S_FALSE while the algorithm object exists (between Initialize and Terminate), else S_OK. */
#define ZELT_S_FALSE 1
#define ZELT_E_POINTER ((int)0x80004003)
#define ZELT_CLASS_E_CLASSNOTAVAILABLE ((int)0x80040111)
typedef int (*ZeltDllGetClassObjectFn)(const char* clsid, const char* iid, void** object);
typedef int (*ZeltDllCanUnloadNowFn)(void);
#define ZELT_EXPORT_GET_CLASS_OBJECT "DllGetClassObject"
#define ZELT_EXPORT_CAN_UNLOAD_NOW "DllCanUnloadNow"

/* ---- Callbacks of the host (names as in the CallbackList record) ----------------------- */

/* The record names its host object in its own CallBackObject element. */
typedef void (*ZeltResultCallbackFn)(const char* resultXml, int flag);
typedef int (*ZeltProgressCallbackFn)(const char* progressXml);
/* By 0-based index, or by name (case-insensitive) when index < 0. The buffer holds *size + 1
 * bytes; -1003 writes the needed size + 1 into *size. */
typedef int (*ZeltGetParameterCallbackFn)(void* object, int index, const char* name, int* size,
                                          char* buffer);
typedef int (*ZeltSetParameterCallbackFn)(void* object, const char* parametersXml);
typedef int (*ZeltOverlapCallbackFn)(void* object, const char* boxXml);
/* kind 1: a summary attribute of the run; any other kind: an attribute of the current region.
 * With a null buffer the text length is returned; otherwise the buffer must hold bufferSize
 * bytes, and a text that does not fit with its terminating zero gives -1003. */
typedef int (*ZeltAttributeCallbackFn)(void* object, int kind, const char* name, char* buffer,
                                       int bufferSize);
typedef int (*ZeltClassifierDefinitionCallbackFn)(void* object, int index, char* name,
                                                  unsigned* nameSize, char* definition,
                                                  unsigned* definitionSize);
typedef int (*ZeltTiffInFn)(unsigned char* destination, const char* fileName, int* width,
                            int* height, int* bytesPerPixel);
typedef int (*ZeltTiffOutFn)(const unsigned char* pixels, const char* fileName, int width,
                             int height, int samplesPerPixel);
/* Plug-ins pass "%s" and one text as the format and its argument. */
typedef int (*ZeltSetErrorFn)(void* object, int code, const char* format, ...);
typedef void (*ZeltLogFn)(void* object, int severity, int logLevel, const char* format, ...);

#define ZELT_CALLBACK_RESULT "ResultCallback"
#define ZELT_CALLBACK_PROGRESS "ProgressCallback"
#define ZELT_CALLBACK_GET_PARAMETER "GetParameterCallback"
#define ZELT_CALLBACK_SET_PARAMETER "SetParameterCallback"
#define ZELT_CALLBACK_OVERLAP "OverlapCallback"
#define ZELT_CALLBACK_ATTRIBUTE "AttributeCallback"
#define ZELT_CALLBACK_CLASSIFIER_DEFINITION "ClassifierDefinitionCallback"
#define ZELT_CALLBACK_TIFF_IN "TiffIn"
#define ZELT_CALLBACK_TIFF_OUT "TiffOut"
#define ZELT_CALLBACK_SET_ERROR "SetError"
#define ZELT_CALLBACK_LOG "Log"

#ifdef __cplusplus
}
#endif

#endif /* ZELT_PLUGIN_ABI_H */
