#pragma once

#include <QString>

#include <optional>

namespace rozpakuj {

// A path as the user typed it into a field, made fit to be checked here and
// sent to the server. The server resolves a relative name against its own
// folder, not ours, and its restore reads a name that begins with "-" as a
// switch; neither may reach it as typed.
struct TypedPath {
    QString path;                   // what is checked and sent
    std::optional<QString> refusal; // set when nothing may be sent, in the user's words
};

// The text of a field read as a path: every double quote removed; a name
// holding a control character (bidirectional ones included), or a server name
// whose path part begins with "-", refused; blanks at either end removed; a
// leading "~/" made the user's home; any other name that is neither absolute
// nor on a server made absolute against `currentFolder` (refused when that is
// empty: the folder is gone). A text of blanks becomes empty: the request
// skips it.
// `fieldLabel` names the field in a refusal.
[[nodiscard]] TypedPath readTypedPath(const QString& fieldText, const QString& fieldLabel,
                                      const QString& currentFolder);

} // namespace rozpakuj
