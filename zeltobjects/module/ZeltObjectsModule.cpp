// libZeltObjects.so: the in-process module of the algorithm framework's scriptable objects.
#include "platform/com/ClassFactory.h"
#include "zeltobjects/objects/ZeltClasses.h"

LUCIVUE_COM_MODULE(zelt::zeltClasses())
