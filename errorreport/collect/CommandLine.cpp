/*
 * Splits a NUL-separated command line into its words, keeping empty words and adding a missing
 * final NUL.
 */
#include "collect/CommandLine.h"

namespace rozpakuj::errorreport {

QStringList commandLineWords(const QByteArray& cmdline) {
    QStringList words;
    if (cmdline.isEmpty())
        return words;
    // The final NUL is added so that the last word is found: "a\0b" yields "a" and "b".
    const QByteArray terminated = cmdline.endsWith('\0') ? cmdline : cmdline + '\0';
    qsizetype start = 0;
    while (start < terminated.size()) {
        const qsizetype end = terminated.indexOf('\0', start);
        words.append(QString::fromLocal8Bit(terminated.mid(start, end - start)));
        start = end + 1;
    }
    return words;
}

} // namespace rozpakuj::errorreport
