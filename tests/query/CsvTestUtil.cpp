/*
 * Reads files back through Python's csv module, so that the tests check them with a parser
 * independent of the program. The readers each pass a short script to one runner, which takes the
 * rows back as JSON; a failure there is recorded in the running test and gives an empty list. For
 * giant cells the digest reader returns a length and hash per field, to be compared with the same
 * digest computed here in Qt.
 */
#include "CsvTestUtil.h"

#include <QCryptographicHash>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryFile>

#include <gtest/gtest.h>

namespace {

QList<QStringList> RunPython(const QString& script, const QString& path, const char* encoding)
{
    QProcess python;
    python.start(QStringLiteral("python3"), {QStringLiteral("-c"), script, path, QString::fromLatin1(encoding)});
    QList<QStringList> rows;
    // False on a timeout of two minutes as well as when python3 cannot start. The failure is not
    // fatal: the caller goes on with no rows.
    if (!python.waitForFinished(120000) || python.exitCode() != 0) {
        ADD_FAILURE() << "python3 could not read the file: " << python.readAllStandardError().toStdString();
        return rows;
    }
    for (const QJsonValue& row : QJsonDocument::fromJson(python.readAllStandardOutput()).array()) {
        QStringList fields;
        for (const QJsonValue& field : row.toArray())
            fields << field.toString();
        rows << fields;
    }
    return rows;
}

} // namespace

QList<QStringList> PythonCsv(const QString& path, const char* encoding, bool asDicts)
{
    const QString script = asDicts ? QStringLiteral(
        "import csv,json,sys\n"
        "with open(sys.argv[1], newline='', encoding=sys.argv[2]) as f:\n"
        "    r = csv.DictReader(f, delimiter=';')\n"
        "    rows = [[d[k] if d[k] is not None else '<none>' for k in r.fieldnames] for d in r]\n"
        "print(json.dumps([r.fieldnames] + rows))\n") : QStringLiteral(
        "import csv,json,sys\n"
        "with open(sys.argv[1], newline='', encoding=sys.argv[2]) as f:\n"
        "    print(json.dumps(list(csv.reader(f, delimiter=';', strict=True))))\n");
    return RunPython(script, path, encoding);
}

QList<QStringList> PythonTsv(const QString& text)
{
    QTemporaryFile file;
    if (!file.open()) {
        ADD_FAILURE() << "no temporary file";
        return {};
    }
    file.write(text.toUtf8());
    // Closing flushes the text before Python opens the file by name; the file itself stays until
    // this function returns.
    file.close();
    const QString script = QStringLiteral(
        "import csv,json,sys\n"
        "with open(sys.argv[1], newline='', encoding=sys.argv[2]) as f:\n"
        "    print(json.dumps(list(csv.reader(f, dialect='excel-tab', strict=True))))\n");
    return RunPython(script, file.fileName(), "utf-8");
}

QList<QStringList> PythonCsvDigests(const QString& path, const char* encoding)
{
    // The csv module refuses fields over 131072 characters unless its limit is raised.
    const QString script = QStringLiteral(
        "import csv,hashlib,json,sys\n"
        "csv.field_size_limit(sys.maxsize)\n"
        "def d(s):\n"
        "    return '%d:%s' % (len(s), hashlib.sha256(s.encode('utf-8', 'surrogatepass')).hexdigest())\n"
        "with open(sys.argv[1], newline='', encoding=sys.argv[2]) as f:\n"
        "    print(json.dumps([[d(x) for x in r] for r in csv.reader(f, delimiter=';', strict=True)]))\n");
    return RunPython(script, path, encoding);
}

QString Digest(const QString& field)
{
    // Python counts code points; a character outside the BMP is one there, two here.
    qsizetype length = 0;
    // Skips a low surrogate that follows a high one: "a😀" has size 3 but counts 2.
    for (qsizetype i = 0; i < field.size(); ++i)
        if (!field[i].isLowSurrogate() || i == 0 || !field[i - 1].isHighSurrogate())
            ++length;
    return QStringLiteral("%1:%2").arg(length).arg(QString::fromLatin1(
        QCryptographicHash::hash(field.toUtf8(), QCryptographicHash::Sha256).toHex()));
}

QStringList FolderEntries(const QString& folder)
{
    // Hidden and System also list dot files and broken links, so leftovers of a save show up.
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}
