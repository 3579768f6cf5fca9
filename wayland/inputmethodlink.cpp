/*
 * Linear search by interface name: the first match wins, and null means the compositor never
 * announced that interface.
 */
#include "inputmethodlink.h"

const InputMethodLink::Global *InputMethodLink::find(const QVector<Global> &globals, const char *interface)
{
    for (const Global &global : globals) {
        if (global.interface == interface)
            return &global;
    }
    return nullptr;
}
