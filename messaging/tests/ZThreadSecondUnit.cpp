// A second unit including the thread header, so the program holds several static guards.
#include "messaging/ZThread.h"

ZThread* MainThreadSeenFromSecondUnit()
{
    return ZThread::sMainThread;
}
