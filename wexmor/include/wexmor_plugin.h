/* The contract between the plug-in manager `Wexmor` and a user-interface plug-in of Lucivue.
 *
 * A plug-in is a shared library in the program's "Plugins" folder that exports three plain C
 * functions under these names. The manager loads every library of the folder, calls
 * `Initialize` once, hands every event of the viewer to `HandleEvent` and calls `Terminate`
 * before it unloads the library. All calls come on the program's user-interface thread. No C++
 * exception may leave an exported function.
 *
 * Handles and the main window are pointer-sized, so that a plug-in can keep a pointer as its
 * handle on a 64-bit system.
 */
#ifndef WEXMOR_PLUGIN_H
#define WEXMOR_PLUGIN_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef intptr_t WexmorPluginHandle; /* what Initialize returns; the manager never interprets it */
typedef intptr_t WexmorMainWindow;   /* the main window, for plug-ins that open windows of their own */

/* Initialize(xml, mainWindow): the manager sets *xml to null before the call. The plug-in may
 * leave it null, or point it at a zero-terminated UTF-8 XML text that stays valid until the
 * call has returned (the manager copies it; it stays the plug-in's to free). The text is one
 * element of any name with the optional children:
 *   <RequiredLucivueVersion>major.minor</RequiredLucivueVersion>  lowest program version
 *   <Buttons><Button><Name/><ToolTip/><Style/><ImageFile/></Button>...</Buttons>
 * Style is "Check", "Group" or "Separator" (anything else is a plain button); ImageFile is a
 * picture file relative to the plug-in folder; a button without Name is not added. */
typedef WexmorPluginHandle (*WexmorInitializeFn)(const char** xml, WexmorMainWindow mainWindow);

/* Terminate(handle): the last call before the library is unloaded. */
typedef void (*WexmorTerminateFn)(WexmorPluginHandle handle);

/* HandleEvent(handle, eventType, xml): one viewer event ("SlideAdded", "ViewChanged",
 * "ButtonPressed", ...) with its UTF-8 XML text (empty for some events). Returns
 * WEXMOR_EVENT_FAILED to report a failure, anything else for success. */
typedef int32_t (*WexmorHandleEventFn)(WexmorPluginHandle handle, const char* eventType, const char* xml);

#define WEXMOR_EVENT_FAILED 2

#define WEXMOR_INITIALIZE "Initialize"
#define WEXMOR_TERMINATE "Terminate"
#define WEXMOR_HANDLE_EVENT "HandleEvent"

/* For plug-ins built with hidden symbols: mark the three exports. */
#define WEXMOR_PLUGIN_EXPORT __attribute__((visibility("default")))

#ifdef __cplusplus
}
#endif

#endif /* WEXMOR_PLUGIN_H */
