/*
 * Keeps the remembered contact in a per-user QSettings store opened afresh for each call, under
 * fixed organization, application and group names. load, store and forget each open their own
 * store, which is written back when it is destroyed at the end of the call.
 */
#include "crashreport/ContactMemory.h"

#include <QSettings>

#include <memory>

namespace rozpakuj::errorreport::ContactMemory {

namespace {

const QString NameKey = QStringLiteral("RememberName");
const QString EmailKey = QStringLiteral("RememberEmail");

// Fixed names: the store must not depend on what the application object was
// told (or on there being one yet).
std::unique_ptr<QSettings> open() {
    auto settings =
        std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                    QString::fromLatin1(Organization), QStringLiteral("rozpakuj"));
    settings->beginGroup(QString::fromLatin1(Group));
    return settings;
}

} // namespace

std::optional<RememberedContact> load() {
    const auto settings = open();
    // nullopt only when both keys are missing; if only one is there, the other comes back as an
    // empty string.
    if (!settings->contains(NameKey) && !settings->contains(EmailKey))
        return std::nullopt;
    return RememberedContact{settings->value(NameKey).toString(),
                             settings->value(EmailKey).toString()};
}

void store(const RememberedContact& contact) {
    const auto settings = open();
    settings->setValue(NameKey, contact.name);
    settings->setValue(EmailKey, contact.email);
}

void forget() {
    const auto settings = open();
    // Both keys go, so a later load() returns nullopt.
    settings->remove(NameKey);
    settings->remove(EmailKey);
}

} // namespace rozpakuj::errorreport::ContactMemory
