#include "crashreport/MessageLineBreaks.h"

namespace rozpakuj::errorreport {

QString breakMessageLines(QString message) {
    const qsizetype length = message.size();
    // 0-based index i is position i + 1.
    for (qsizetype i = 19; i + 1 <= length - 10; ++i) {
        if (message[i] == u'.' && i + 1 < length && message[i + 1] == u' ')
            message[i + 1] = u'\n';
    }
    return message;
}

} // namespace rozpakuj::errorreport
