#pragma once

#include <QString>
#include <QStringList>
#include <vector>

// INI text that keeps every line it does not change: unknown sections, keys, comments and
// their order survive a save. New sections go to the end, new keys to the end of their section.
// Section and key names match without regard to case.
class TIniFile final {
 public:
  // A missing file reads as empty; an unreadable one too.
  static TIniFile Load(const QString &path);

  bool HasValue(const QString &section, const QString &key) const;
  QString Value(const QString &section, const QString &key) const;
  void SetValue(const QString &section, const QString &key, const QString &value);

  QByteArray ToText() const;
  // Writes the whole file in one go; false when it could not be written.
  bool Save(const QString &path) const;

 private:
  struct TLine {
    QString key;   // empty for lines that are not key=value
    QString text;  // the whole line as it stands in the file
  };
  struct TSection {
    QString name;  // empty for lines before the first section header
    QString header;
    std::vector<TLine> lines;
  };

  // Index into m_sections / into a section's lines; -1 when absent.
  int SectionIndex(const QString &name) const;
  static int LineIndex(const TSection &section, const QString &key);

  std::vector<TSection> m_sections;
};
