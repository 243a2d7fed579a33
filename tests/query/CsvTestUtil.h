#pragma once
// Shared by the CSV tests: the files read back by Python's csv module, an independent reader, and
// what a folder holds.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// The file as Python's csv module reads it (";" between fields), one list of fields per record,
// the bytes decoded from `encoding`; with `asDicts` through its DictReader (the names row first).
QList<QStringList> PythonCsv(const QString& path, const char* encoding, bool asDicts = false);

// Text copied from a grid, as Python's csv module reads it with its tab dialect (what
// spreadsheets paste): one list of fields per record.
QList<QStringList> PythonTsv(const QString& text);

// For files too big to hand back whole: each record as Python's csv module reads it, one entry
// per field, "<length>:<SHA-256 of the field's UTF-8, in hex>".
QList<QStringList> PythonCsvDigests(const QString& path, const char* encoding);
// The same digest of a text, made here.
QString Digest(const QString& field);

// Every name in `folder`, hidden ones included, sorted.
QStringList FolderEntries(const QString& folder);
