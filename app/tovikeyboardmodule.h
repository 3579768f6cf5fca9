#ifndef TOVIKEYBOARDMODULE_H
#define TOVIKEYBOARDMODULE_H

// Publishes the QML module "com.tovi.Keyboard" 1.0 with the singletons
// "Settings" and "Wayland"; the scene imports it, so this comes before the
// panel is built.
void registerToviKeyboardModule();

#endif
