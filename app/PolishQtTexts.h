#pragma once

namespace rozpakuj {

// Loads Qt's own Polish texts (standard dialogs, context menus, buttons) into
// the running application, whatever the user's locale: every text of the
// program is Polish. Returns false when the distribution's translations are
// missing; Qt's texts then stay English.
bool installPolishQtTexts();

} // namespace rozpakuj
