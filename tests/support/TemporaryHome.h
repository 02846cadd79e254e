#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QTemporaryDir>

#include <optional>

namespace rozpakuj::test {

// Points HOME and the XDG data, config and cache folders of this process,
// and so of every child it starts, at a temporary folder while it lives:
// reports that fall back to the user's data folder, and the folders made for
// them, stay out of the real home.
class TemporaryHome {
public:
    TemporaryHome();
    ~TemporaryHome();
    TemporaryHome(const TemporaryHome&) = delete;
    TemporaryHome& operator=(const TemporaryHome&) = delete;

    [[nodiscard]] bool isValid() const { return folder_.isValid(); }
    [[nodiscard]] QString path() const { return folder_.path(); }

private:
    QTemporaryDir folder_;
    QList<QPair<QByteArray, std::optional<QByteArray>>> saved_;
};

} // namespace rozpakuj::test
