/*
 * Reads INI text into sections of raw lines and edits them in place, so unchanged lines are
 * written back verbatim. Load yields a headerless leading section plus one TSection per header,
 * and tags each key=value line with its trimmed key. SectionIndex and LineIndex return the first
 * case-insensitive match, which HasValue, Value and SetValue all build on. ToText joins everything
 * with '\n'.
 */
#include "inifile.h"

#include <QFile>
#include <QSaveFile>

namespace {
bool SameName(const QString &a, const QString &b) {
  return a.compare(b, Qt::CaseInsensitive) == 0;
}
}  // namespace

TIniFile TIniFile::Load(const QString &path) {
  TIniFile ini;
  // The leading section has an empty header, so SectionIndex never returns it and ToText writes no
  // header line for it.
  ini.m_sections.push_back({});
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return ini;
  const QString text = QString::fromUtf8(file.readAll());
  QStringList lines = text.split('\n');
  // Drops only the empty piece after a final newline, so "a=1\n" gives one line, not two.
  if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  for (QString line : lines) {
    if (line.endsWith('\r')) line.chop(1);
    const QString trimmed = line.trimmed();
    if (trimmed.startsWith('[') && trimmed.endsWith(']')) {
      ini.m_sections.push_back({trimmed.mid(1, trimmed.size() - 2).trimmed(), line, {}});
      continue;
    }
    TLine entry{QString(), line};
    const int eq = line.indexOf('=');
    // eq > 0 skips lines that start with '='. A line starting with ';' or '#' stays a comment even
    // when it contains '='.
    if (eq > 0 && !trimmed.startsWith(';') && !trimmed.startsWith('#'))
      entry.key = line.left(eq).trimmed();
    ini.m_sections.back().lines.push_back(entry);
  }
  return ini;
}

int TIniFile::SectionIndex(const QString &name) const {
  for (size_t i = 0; i < m_sections.size(); ++i)
    if (!m_sections[i].header.isEmpty() && SameName(m_sections[i].name, name)) return int(i);
  return -1;
}

int TIniFile::LineIndex(const TSection &section, const QString &key) {
  for (size_t i = 0; i < section.lines.size(); ++i)
    if (!section.lines[i].key.isEmpty() && SameName(section.lines[i].key, key)) return int(i);
  return -1;
}

bool TIniFile::HasValue(const QString &section, const QString &key) const {
  const int s = SectionIndex(section);
  return s >= 0 && LineIndex(m_sections[s], key) >= 0;
}

QString TIniFile::Value(const QString &section, const QString &key) const {
  const int s = SectionIndex(section);
  const int l = s >= 0 ? LineIndex(m_sections[s], key) : -1;
  if (l < 0) return {};
  const QString &text = m_sections[s].lines[l].text;
  // The value is everything after the first '=', untrimmed, so "key = v" gives " v".
  return text.mid(text.indexOf('=') + 1);
}

void TIniFile::SetValue(const QString &section, const QString &key, const QString &value) {
  int s = SectionIndex(section);
  if (s < 0) {
    m_sections.push_back({section, '[' + section + ']', {}});
    s = int(m_sections.size()) - 1;
  }
  auto &lines = m_sections[s].lines;
  const int l = LineIndex(m_sections[s], key);
  if (l >= 0) {
    lines[l].text = lines[l].key + '=' + value;  // keeps the key's spelling from the file
    return;
  }
  // New keys follow the section's last key, ahead of trailing blank lines.
  auto pos = lines.end();
  while (pos != lines.begin() && std::prev(pos)->text.trimmed().isEmpty()) --pos;
  lines.insert(pos, TLine{key, key + '=' + value});
}

QByteArray TIniFile::ToText() const {
  QByteArray out;
  for (const auto &section : m_sections) {
    if (!section.header.isEmpty()) out += section.header.toUtf8() + '\n';
    for (const auto &line : section.lines) out += line.text.toUtf8() + '\n';
  }
  return out;
}

bool TIniFile::Save(const QString &path) const {
  // Written beside and renamed over the old file, so a full disk never leaves half a file.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  file.write(ToText());
  return file.commit();
}
