#pragma once
// Follows the desktop's light or dark colour scheme. Qt takes the desktop's palette only
// through a platform theme; on a plain X11 session (or a GNOME one without Qt's theme) it
// draws light whatever the desktop says. The desktop's wish is read from the settings portal
// (org.freedesktop.appearance color-scheme, what GNOME and KDE publish) and from GTK_THEME
// ("Adwaita:dark"); when it asks for dark and the palette Qt chose is light, the application
// gets a dark palette. Main thread, once, before the first window is made. Every windowed
// program of the suite calls it.
#include <QString>

class QApplication;
class QPalette;

namespace desktop_palette {
// The portal's color-scheme value: 0 no preference, 1 dark, 2 light; -1 unknown.
int portalColorScheme();
// Whether the desktop asks for dark colours: the portal's answer when it gives one, else a
// GTK_THEME that names the dark variant.
bool prefersDark(int portalScheme, const QString &gtkTheme);
// A dark palette whose texts, bases and highlights keep their contrast.
QPalette darkPalette();
// Applies the above; true when the dark palette was set.
bool follow(QApplication &app);
// Whether a palette draws light text on dark surfaces (the dark palette above, or a dark one
// the platform theme gave). What a widget paints in colours of its own takes its dark variant.
bool isDark(const QPalette &palette);
}  // namespace desktop_palette
