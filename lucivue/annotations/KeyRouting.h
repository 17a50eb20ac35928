#pragma once
// The key routing the annotation and summary windows share. A key a control does not use travels
// on to the controls that hold it and to the window; were each of them to route it, its command
// would run once per stop. So only the control that has the focus routes a key, and the window
// only while it has the focus itself. A release is routed only when its press was routed here: a
// press that a menu shortcut took has run its command already.
#include <QSet>

class QKeyEvent;
class QObject;
class QWidget;

namespace annotationwindows {

class KeyRouting {
public:
    explicit KeyRouting(const QWidget& window) : window_(window) {}

    // True when `receiver`, the window or one of its controls, is the one to route the key it got.
    bool routes(const QObject* receiver) const;
    // Notes that the press of `key` (a code of the window's choosing, 0 for none) was routed.
    void pressRouted(int key);
    // True, once per press, for the release of a key whose press was routed; a repeat is no release.
    bool takeRelease(const QKeyEvent& event, int key);

private:
    const QWidget& window_;
    QSet<int> pressed_; // keys whose press was routed and that are not released yet
};

} // namespace annotationwindows
