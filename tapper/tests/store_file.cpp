// Writes a tempo into files with the tempo tag writer, as Store does for the playing track.
// Usage: pw_store_file BPM FILE...; prints "FILE: stored" or "FILE: REASON" per file and
// exits 1 when any file was not written.
#include "TempoTagWriter.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: pw_store_file BPM FILE...\n");
        return 2;
    }
    const int bpm = QByteArray(argv[1]).toInt();
    int rc = 0;
    for (int i = 2; i < argc; ++i) {
        QString error;
        const bool ok = TempoTagWriter::write(QByteArray(argv[i]), bpm, &error);
        std::printf("%s: %s\n", argv[i], ok ? "stored" : qPrintable(error));
        rc |= ok ? 0 : 1;
    }
    return rc;
}
