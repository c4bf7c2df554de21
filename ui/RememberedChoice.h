// A checkable entry of a widget's context menu whose state is remembered
// with QSettings (organisation "Pelorus", application "pelorus-wifi-update")
// under its key, off until the user turns it on. The widget shows its
// actions as its context menu.
//
// The tick is read from the settings each time the menu opens, so a window
// shows what another running window chose last, which is what the command
// then does; toggling the entry writes it at once.
#pragma once

class QAction;
class QWidget;

bool RememberedChoice(const char* key);
void SetRememberedChoice(const char* key, bool chosen);

// Adds the entry to `owner` and returns it (owned by `owner`).
QAction* AddRememberedChoice(QWidget* owner, const char* text, const char* key, const char* object_name);
