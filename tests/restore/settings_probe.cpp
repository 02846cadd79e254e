// Reads the restore settings as the program does, as whoever runs it, and
// prints the outcome: "read <server>", "absent", or the refusal's text.
//   settings_probe <candidate>...
#include "RestoreSettings.h"

#include <QFile>
#include <QTextStream>

using namespace rozpakuj;

int main(int argc, char** argv) {
    QStringList candidates;
    for (int i = 1; i < argc; ++i)
        candidates.append(QFile::decodeName(argv[i]));
    const RestoreSettings settings = RestoreSettings::read(candidates);
    QTextStream out(stdout);
    if (settings.refusal)
        out << *settings.refusal;
    else if (settings.readable)
        out << "read " << settings.server;
    else
        out << "absent";
    return 0;
}
