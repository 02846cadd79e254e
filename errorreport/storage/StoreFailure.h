#pragma once

#include "storage/LockedRewrite.h"

#include <QList>
#include <QString>

namespace rozpakuj::errorreport {

// A report that no file took: the files tried, in order (the fallback also
// when its folder could not be made), each with why it failed. Both
// facilities tell it in the same box, worded alike.
struct StoreFailure {
    struct Place {
        QString path;
        WriteFailure why;
    };
    QList<Place> places;
};

namespace StoreFailureText {

// What went wrong at one place, in the user's words (the system's own after a colon).
[[nodiscard]] QString reason(const WriteFailure& why);

// `message` with "%places%" replaced by one line per file tried, with what went wrong there.
[[nodiscard]] QString boxText(QString message, const StoreFailure& failure);

} // namespace StoreFailureText
} // namespace rozpakuj::errorreport
