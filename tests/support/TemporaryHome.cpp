/*
 * Points HOME and the XDG data, config and cache folders at a temporary folder while the object
 * lives. Each earlier value, or the fact that the variable was unset, is kept so the destructor
 * can restore it. If the folder could not be made, nothing is changed.
 */
#include "TemporaryHome.h"

#include <QFile>

namespace rozpakuj::test {

TemporaryHome::TemporaryHome() {
    if (!folder_.isValid())
        return;
    const QList<QPair<QByteArray, QString>> places = {
        {"HOME", folder_.path()},
        {"XDG_DATA_HOME", folder_.filePath(QStringLiteral("data"))},
        {"XDG_CONFIG_HOME", folder_.filePath(QStringLiteral("config"))},
        {"XDG_CACHE_HOME", folder_.filePath(QStringLiteral("cache"))},
    };
    for (const auto& [name, value] : places) {
        saved_.append({name, qEnvironmentVariableIsSet(name.constData())
                                 ? std::optional(qgetenv(name.constData()))
                                 : std::nullopt});
        qputenv(name.constData(), QFile::encodeName(value));
    }
}

TemporaryHome::~TemporaryHome() {
    for (const auto& [name, value] : std::as_const(saved_)) {
        if (value)
            qputenv(name.constData(), *value);
        else
            qunsetenv(name.constData());
    }
}

} // namespace rozpakuj::test
