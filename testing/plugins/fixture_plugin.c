/*
 * Fixture algorithm plug-ins for the host's tests, written straight against the plug-in ABI
 * header. One source, built in several variants by compile definitions:
 *   FIXTURE_PREPROCESSOR     the stub pre-processor (IsPreProcessor, its own parameter)
 *   FIXTURE_NO_TERMINATE     leaves out the Terminate export
 *   FIXTURE_INIT_FAILS       Initialize always answers -1
 *   FIXTURE_TITLE_LENGTH=n   a title text of exactly n characters
 *   FIXTURE_GARBAGE_TITLE    a title text that is not XML
 *   FIXTURE_SLOW_MS=n        AnalyzeImageBuffer sleeps n ms per view
 *   FIXTURE_ZELT_VERSION=n   the interface version its title reports (default 20001)
 *   FIXTURE_TERMINATE_THROWS Terminate throws a C++ exception (fixture_throw.cpp; the C code
 *                            is built with unwind tables so the exception passes through it)
 * The default variant is the scriptable test algorithm; environment variables change it:
 *   ZELT_FIXTURE_PREPROCESS_IMAGE   text of PreProcessImage ("0" clears it; unset: element absent)
 *   ZELT_FIXTURE_STARTED_PREPROCESS_IMAGE  text of PreProcessImage once Initialize had a start-up
 *                                   text (a plug-in that decides by its parameters)
 *   ZELT_FIXTURE_MULTICHANNEL       text of MultiChannelInterfaceSupported
 *   ZELT_FIXTURE_TITLE_LENGTH       a title text of exactly that many characters
 *   ZELT_FIXTURE_FAIL_STARTUP       "1": Initialize with a start-up text answers -1
 *   ZELT_FIXTURE_TITLE_FAILS_AFTER  GetTitleInfo answers E_FAIL from that call on (1-based)
 *   ZELT_FIXTURE_FAIL_AT_VIEW       AnalyzeImageBuffer fails (SetError, -5001) at that view (1-based)
 *   ZELT_FIXTURE_FAIL_SILENTLY      "1": that failure gives no reason (no SetError)
 *   ZELT_FIXTURE_CLASS_LABEL        text of ClassLabelImage
 *   ZELT_FIXTURE_REPORTS_PROGRESS   text of AlgoReportsProgress
 *   ZELT_FIXTURE_EXTRA_PARAMETERS   ZeltParameter elements announced after the plug-in's own
 *   ZELT_FIXTURE_REGION_ATTRIBUTE   on a region's last view the current region's attribute of
 *                                   that name is asked for and traced as "attribute=<text>"
 *   ZELT_FIXTURE_HOLD_FILE          the slow variant's AnalyzeImageBuffer does not return while
 *                                   that file exists (a plug-in that will not stop)
 *   ZELT_FIXTURE_MASK_FILE          each view's mask is written into that file, an existing raster
 *                                   of ZELT_FIXTURE_MASK_WIDTH bytes a row, at the view's place
 * AnalyzeImageBuffer reads every sample of the view it is given (a checksum and the count of
 * masked pixels are kept), traces "view(x,y,w,h)" with "R" on a region's last view and "S" on
 * the summary call, and reports a region result (AddCurrentROA) and a summary result.
 * Every export appends its name to a trace that tests read through ZeltFixtureTrace.
 */
#include "zeltobjects/abi/zelt_plugin_abi.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <time.h>
#include <unistd.h>

/* The stub pre-processor reads the same variables with the prefix ZELT_FIXTURE_PRE_. */
#ifdef FIXTURE_PREPROCESSOR
#define ENV(name) ("ZELT_FIXTURE_PRE_" name)
#else
#define ENV(name) ("ZELT_FIXTURE_" name)
#endif

#ifndef FIXTURE_ZELT_VERSION
#define FIXTURE_ZELT_VERSION 20001
#endif
#define FIXTURE_TEXT_(x) #x
#define FIXTURE_TEXT(x) FIXTURE_TEXT_(x)

#ifndef FIXTURE_TITLE
#ifdef FIXTURE_PREPROCESSOR
#define FIXTURE_TITLE "Stub PreProcessor"
#else
#define FIXTURE_TITLE "Zelt Test Algorithm"
#endif
#endif

static const char* envOr(const char* name, const char* fallback);

static char g_trace[65536];
static char* g_startup;
static int g_initialised;
static int g_titleCalls;
static void* g_object;
static ZeltSetParameterCallbackFn g_setParameter;
static ZeltLogFn g_log;
static ZeltResultCallbackFn g_result;
static ZeltSetErrorFn g_setError;
static ZeltAttributeCallbackFn g_attribute;
static unsigned long long g_checksum;
static long long g_maskedPixels;
// Counted on the run's thread, read by the tests while the run goes on.
static int g_views;

static void trace(const char* name)
{
    size_t used = strlen(g_trace);
    if (used + strlen(name) + 2 < sizeof g_trace) {
        strcat(g_trace, name);
        strcat(g_trace, ";");
    }
}

ZELT_PLUGIN_EXPORT const char* ZeltFixtureTrace(void) { return g_trace; }
ZELT_PLUGIN_EXPORT void ZeltFixtureResetTrace(void) { g_trace[0] = '\0'; }
ZELT_PLUGIN_EXPORT const char* ZeltFixtureLastStartup(void) { return g_startup ? g_startup : ""; }
ZELT_PLUGIN_EXPORT unsigned long long ZeltFixtureChecksum(void) { return g_checksum; }
ZELT_PLUGIN_EXPORT long long ZeltFixtureMaskedPixels(void) { return g_maskedPixels; }
ZELT_PLUGIN_EXPORT int ZeltFixtureViews(void) { return __atomic_load_n(&g_views, __ATOMIC_SEQ_CST); }
ZELT_PLUGIN_EXPORT void ZeltFixtureResetCounts(void)
{
    g_checksum = 0;
    g_maskedPixels = 0;
    __atomic_store_n(&g_views, 0, __ATOMIC_SEQ_CST);
}

/* The value of attribute `attr` of the Callback element whose Name is `name`, or null. */
static const char* callbackAttribute(const char* text, const char* name, const char* attr,
                                     char* out, size_t outSize)
{
    char key[128];
    snprintf(key, sizeof key, "Name=\"%s\"", name);
    const char* entry = strstr(text, key);
    if (!entry)
        return NULL;
    const char* end = strstr(entry, "/>");
    char attrKey[64];
    snprintf(attrKey, sizeof attrKey, "%s=\"", attr);
    const char* value = strstr(entry, attrKey);
    if (!value || (end && value > end))
        return NULL;
    value += strlen(attrKey);
    const char* close = strchr(value, '"');
    if (!close || (size_t)(close - value) >= outSize)
        return NULL;
    memcpy(out, value, (size_t)(close - value));
    out[close - value] = '\0';
    return out;
}

static void* pointerOf(const char* text) { return text ? (void*)(size_t)strtoull(text, NULL, 16) : NULL; }

static void readCallbacks(const char* text)
{
    char buffer[64];
    g_object = pointerOf(callbackAttribute(text, ZELT_CALLBACK_SET_PARAMETER, "CallbackObject", buffer, sizeof buffer));
    g_setParameter = (ZeltSetParameterCallbackFn)pointerOf(
        callbackAttribute(text, ZELT_CALLBACK_SET_PARAMETER, "FunctionPointer", buffer, sizeof buffer));
    g_log = (ZeltLogFn)pointerOf(callbackAttribute(text, ZELT_CALLBACK_LOG, "FunctionPointer", buffer, sizeof buffer));
    g_result = (ZeltResultCallbackFn)pointerOf(
        callbackAttribute(text, ZELT_CALLBACK_RESULT, "FunctionPointer", buffer, sizeof buffer));
    g_setError = (ZeltSetErrorFn)pointerOf(
        callbackAttribute(text, ZELT_CALLBACK_SET_ERROR, "FunctionPointer", buffer, sizeof buffer));
    g_attribute = (ZeltAttributeCallbackFn)pointerOf(
        callbackAttribute(text, ZELT_CALLBACK_ATTRIBUTE, "FunctionPointer", buffer, sizeof buffer));
}

#ifdef FIXTURE_PREPROCESSOR
static const char* ownParameters =
    "<ZeltParameter><Name>Pre Filter</Name><Description>Filter of the stub pre-processor</Description>"
    "<Type>3</Type><Value>True</Value><StringList/><Min/><Max/><Step/><Required>False</Required>"
    "<HasDependents>False</HasDependents><Visible>True</Visible><ReadOnly>False</ReadOnly></ZeltParameter>";
#else
static const char* ownParameters =
    "<ZeltParameter><Name>Threshold</Name><Description>Threshold of the test algorithm</Description>"
    "<Type>0</Type><Value>128</Value><StringList/><Min>0</Min><Max>255</Max><Step>1</Step>"
    "<Required>True</Required><HasDependents>True</HasDependents><Visible>True</Visible>"
    "<ReadOnly>False</ReadOnly></ZeltParameter>"
    /* The host lowers the view width the way a plug-in that needs small views would. */
    "<ZeltParameter><Name>view width</Name><Description>ignored</Description><Type>0</Type>"
    "<Value>500</Value><StringList/><Min>0</Min><Max>2500</Max><Step>100</Step><Required>True</Required>"
    "<HasDependents>False</HasDependents><Visible>True</Visible><ReadOnly>False</ReadOnly></ZeltParameter>";
#endif

/* Sends back the parameter list it was given with its own parameters added at the end. */
static void announceParameters(const char* startup)
{
    if (!g_setParameter)
        return;
    const char* begin = strstr(startup, "<ParameterList");
    if (!begin)
        return;
    const char* end = strstr(begin, "</ParameterList>");
    size_t bodyStart = 0;
    size_t bodyLength = 0;
    if (end) {
        const char* open = strchr(begin, '>');
        bodyStart = (size_t)(open + 1 - begin);
        bodyLength = (size_t)(end - open - 1);
    }
    const char* extra = envOr(ENV("EXTRA_PARAMETERS"), "");
    size_t size = bodyLength + strlen(ownParameters) + strlen(extra) + 64;
    char* list = malloc(size);
    snprintf(list, size, "<ParameterList>%.*s%s%s</ParameterList>", (int)bodyLength, begin + bodyStart, ownParameters,
             extra);
    g_setParameter(g_object, list);
    free(list);
}

ZELT_PLUGIN_EXPORT int Initialize(const char* startup)
{
    trace(startup ? "Initialize(text)" : "Initialize(null)");
#ifdef FIXTURE_INIT_FAILS
    return -1;
#endif
    if (startup) {
        const char* fail = getenv(ENV("FAIL_STARTUP"));
        if (fail && strcmp(fail, "1") == 0)
            return -1;
        free(g_startup);
        g_startup = strdup(startup);
        if (!strstr(startup, "<CallbackList"))
            return ZELT_E_BAD_RECORD;
        readCallbacks(startup);
        if (g_log)
            g_log(g_object, ZELT_SEVERITY_INFO, 0, "%s", "fixture initialised");
        announceParameters(startup);
    }
    g_initialised = 1;
    return ZELT_OK;
}

#ifndef FIXTURE_NO_TERMINATE
#ifdef FIXTURE_TERMINATE_THROWS
void fixtureThrow(const char* what);
#endif

ZELT_PLUGIN_EXPORT int Terminate(void)
{
    trace("Terminate");
    g_initialised = 0;
    free(g_startup);
    g_startup = NULL;
#ifdef FIXTURE_TERMINATE_THROWS
    fixtureThrow("fixture throws in Terminate");
#endif
    return ZELT_OK;
}
#endif

static const char* envOr(const char* name, const char* fallback)
{
    const char* value = getenv(name);
    return value ? value : fallback;
}

static int titleLength(void)
{
#ifdef FIXTURE_TITLE_LENGTH
    return FIXTURE_TITLE_LENGTH;
#else
    const char* length = getenv(ENV("TITLE_LENGTH"));
    return length ? atoi(length) : 0;
#endif
}

/* The ZeltInfo text; with a wanted length the description is padded to reach it exactly. */
static char* makeTitle(void)
{
#ifdef FIXTURE_GARBAGE_TITLE
    return strdup("<<this is & not a title");
#endif
    char flags[512] = "";
    const char* pre = getenv(ENV("PREPROCESS_IMAGE"));
    const char* started = getenv(ENV("STARTED_PREPROCESS_IMAGE"));
    if (started && g_startup)
        pre = started;
    if (pre)
        snprintf(flags, sizeof flags, "<PreProcessImage>%s</PreProcessImage>", pre);
    const char* multi = getenv(ENV("MULTICHANNEL"));
    if (multi)
        snprintf(flags + strlen(flags), sizeof flags - strlen(flags),
                 "<MultiChannelInterfaceSupported>%s</MultiChannelInterfaceSupported>", multi);
    const char* label = getenv(ENV("CLASS_LABEL"));
    if (label)
        snprintf(flags + strlen(flags), sizeof flags - strlen(flags), "<ClassLabelImage>%s</ClassLabelImage>", label);
    const char* progress = getenv(ENV("REPORTS_PROGRESS"));
    if (progress)
        snprintf(flags + strlen(flags), sizeof flags - strlen(flags), "<AlgoReportsProgress>%s</AlgoReportsProgress>",
                 progress);
#ifdef FIXTURE_PREPROCESSOR
    strcat(flags, "<IsPreProcessor>1</IsPreProcessor><PreProcessImage>0</PreProcessImage>");
#endif
    const char* format =
        "<ZeltInfo><ZeltVersion>" FIXTURE_TEXT(FIXTURE_ZELT_VERSION) "</ZeltVersion><Title>%s</Title><Description>%s</Description>"
        "<Version>1.0</Version><DllName>fixture.so</DllName><ParameterCount>1</ParameterCount>"
        "<ResultTitleList>Positive|Negative|</ResultTitleList><MaskValue>%s</MaskValue>%s</ZeltInfo>";
    const char* mask = envOr(ENV("MASK_VALUE"), "200");
    int base = snprintf(NULL, 0, format, FIXTURE_TITLE, "", mask, flags);
    int wanted = titleLength();
    int pad = wanted > base ? wanted - base : 0;
    char* description = malloc((size_t)pad + 1);
    memset(description, 'd', (size_t)pad);
    description[pad] = '\0';
    size_t size = (size_t)base + (size_t)pad + 1;
    char* text = malloc(size);
    snprintf(text, size, format, FIXTURE_TITLE, description, mask, flags);
    free(description);
    return text;
}

ZELT_PLUGIN_EXPORT int GetTitleInfo(char* buffer, int* size)
{
    trace("GetTitleInfo");
    ++g_titleCalls;
    const char* failAfter = getenv(ENV("TITLE_FAILS_AFTER"));
    if (failAfter && g_titleCalls >= atoi(failAfter))
        return ZELT_E_FAIL;
    char* text = makeTitle();
    int length = (int)strlen(text);
    int result = ZELT_OK;
    if (length > *size) {
        *size = length;
        result = ZELT_E_BUFFER_TOO_SMALL;
    } else {
        memcpy(buffer, text, (size_t)length + 1);
    }
    free(text);
    return result;
}

ZELT_PLUGIN_EXPORT int SetParameterList(const char* text)
{
    (void)text;
    trace("SetParameterList");
    return ZELT_OK;
}

ZELT_PLUGIN_EXPORT int SetParameter(const char* text)
{
    trace("SetParameter");
    trace(text ? text : "(null)");
    return ZELT_OK;
}

ZELT_PLUGIN_EXPORT int InitAlgoParameters(void)
{
    trace("InitAlgoParameters");
    return g_initialised ? ZELT_OK : ZELT_E_NOT_LOADED;
}

ZELT_PLUGIN_EXPORT int InitRegionResults(int regionCount, int currentRegion)
{
    (void)regionCount;
    (void)currentRegion;
    trace("InitRegionResults");
    return ZELT_OK;
}

/* The text of the first element <name> in text, copied into out; null when absent. */
static const char* elementText(const char* text, const char* name, char* out, size_t outSize)
{
    char open[64];
    snprintf(open, sizeof open, "<%s>", name);
    const char* begin = text ? strstr(text, open) : NULL;
    if (!begin)
        return NULL;
    begin += strlen(open);
    const char* end = strchr(begin, '<');
    if (!end || (size_t)(end - begin) >= outSize)
        return NULL;
    memcpy(out, begin, (size_t)(end - begin));
    out[end - begin] = '\0';
    return out;
}

static int isTrue(const char* text) { return text && strcasecmp(text, "True") == 0; }

static void sendResult(const char* type)
{
#ifndef FIXTURE_PREPROCESSOR
    if (!g_result)
        return;
    char text[512];
    snprintf(text, sizeof text,
             "<ZeltResult Type=\"%s\"><CallBackObject>%016llX</CallBackObject><AddCurrentROA>%s</AddCurrentROA>"
             "<AttributeList/><ZeltPlotList/></ZeltResult>",
             type, (unsigned long long)(size_t)g_object, strcmp(type, "Region") == 0 ? "True" : "False");
    g_result(text, 0);
#else
    (void)type;
#endif
}

/* What the algorithm was handed, for tests that compare it with a whole-image result. */
static void dumpMask(const unsigned char* mask, int x0, int y0, int width, int height)
{
    const char* path = getenv(ENV("MASK_FILE"));
    const int rowBytes = atoi(envOr(ENV("MASK_WIDTH"), "0"));
    if (!path || rowBytes <= 0 || x0 < 0 || y0 < 0 || width <= 0 || x0 + width > rowBytes)
        return;
    FILE* file = fopen(path, "r+b");
    if (!file)
        return;
    for (int y = 0; y < height; ++y)
        if (fseek(file, ((long)(y0 + y)) * rowBytes + x0, SEEK_SET) != 0 ||
            fwrite(mask + (long)y * width, 1, (size_t)width, file) != (size_t)width)
            break;
    fclose(file);
}

ZELT_PLUGIN_EXPORT int AnalyzeImageBuffer(const char* view, const char* viewPos)
{
    char value[64];
    char entry[128];
    const int summary = isTrue(elementText(viewPos, "ReportSummaryResult", value, sizeof value));
    const int last = isTrue(elementText(viewPos, "ReportRegionResult", value, sizeof value));
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    if (elementText(view, "P1", value, sizeof value))
        sscanf(value, "%d|%d", &x0, &y0);
    if (elementText(view, "P2", value, sizeof value))
        sscanf(value, "%d|%d", &x1, &y1);
    const unsigned char* pixels =
        (const unsigned char*)pointerOf(elementText(view, "ViewBufferPointer", value, sizeof value));
    const unsigned char* mask =
        (const unsigned char*)pointerOf(elementText(view, "MaskBufferPointer", value, sizeof value));
    snprintf(entry, sizeof entry, "view(%d,%d,%d,%d)%s%s", x0, y0, x1 - x0, y1 - y0, last ? "R" : "",
             summary ? "S" : "");
    trace(entry);
    if (!summary) {
        const int views = __atomic_add_fetch(&g_views, 1, __ATOMIC_SEQ_CST);
        const char* failAt = getenv(ENV("FAIL_AT_VIEW"));
        if (failAt && atoi(failAt) == views) {
            const char* silent = getenv(ENV("FAIL_SILENTLY"));
            if (g_setError && !(silent && strcmp(silent, "1") == 0))
                g_setError(g_object, ZELT_E_ANALYSIS_FAILED, "%s", "fixture failed at its view");
            return ZELT_E_ANALYSIS_FAILED;
        }
        /* Every sample once, as an analysis would. */
        const long long count = (long long)(x1 - x0) * (y1 - y0);
        unsigned long long sum = 0;
        for (long long i = 0; pixels && i < count * 3; ++i)
            sum += pixels[i];
        g_checksum += sum;
        for (long long i = 0; mask && i < count; ++i)
            g_maskedPixels += mask[i] == 1;
        if (mask)
            dumpMask(mask, x0, y0, x1 - x0, y1 - y0);
    }
#ifdef FIXTURE_SLOW_MS
    const char* hold = getenv(ENV("HOLD_FILE"));
    while (hold && !summary && access(hold, F_OK) == 0) {
        struct timespec wait = {0, 5000000L};
        nanosleep(&wait, NULL);
    }
    struct timespec pause = {FIXTURE_SLOW_MS / 1000, (FIXTURE_SLOW_MS % 1000) * 1000000L};
    nanosleep(&pause, NULL);
#endif
    const char* attribute = getenv(ENV("REGION_ATTRIBUTE"));
    if (last && attribute && g_attribute) {
        /* The length first, then a buffer of length + 1, as the plug-in base does. */
        int length = g_attribute(g_object, 0, attribute, NULL, 0);
        char text[600] = "attribute=";
        if (length >= 0 && length < 512)
            g_attribute(g_object, 0, attribute, text + 10, length + 1);
        else
            snprintf(text + 10, sizeof text - 10, "%d", length);
        trace(text);
    }
    if (last)
        sendResult("Region");
    if (summary)
        sendResult("Summary");
    return g_initialised ? ZELT_OK : ZELT_E_NOT_LOADED;
}

ZELT_PLUGIN_EXPORT int PostRunCleanup(void)
{
    trace("PostRunCleanup");
    return ZELT_OK;
}
