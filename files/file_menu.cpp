#include "files/file_menu.h"

#include "terminal/session.h"

// Placeholder until the menu is built: every dialog is cancelled.
ChosenFile file_dialog(Session& s, bool)
{
    s.file_kind = KIND_NONE;
    return {};
}
