#pragma once

#include <QLoggingCategory>

// "rozpakuj.errorreport.mail": failures this library swallows, off by default
// (QT_LOGGING_RULES="rozpakuj.errorreport.mail.debug=true" shows them).
namespace rozpakuj::errorreport {
Q_DECLARE_LOGGING_CATEGORY(mailLog)
}
