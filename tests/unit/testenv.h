#pragma once

#include <QTemporaryDir>
#include <QtGlobal>

// Sets an environment variable for one scope and restores the earlier state after it.
class TScopedEnv final {
 public:
  TScopedEnv(const char *name, const QByteArray &value)
      : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name)) {
    qputenv(name, value);
  }
  ~TScopedEnv() {
    if (m_had) qputenv(m_name, m_old);
    else qunsetenv(m_name);
  }
  TScopedEnv(const TScopedEnv &) = delete;
  TScopedEnv &operator=(const TScopedEnv &) = delete;

 private:
  const char *m_name;
  bool m_had;
  QByteArray m_old;
};

// unsets it for one scope
class TScopedUnset final {
 public:
  explicit TScopedUnset(const char *name)
      : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name)) {
    qunsetenv(name);
  }
  ~TScopedUnset() {
    if (m_had) qputenv(m_name, m_old);
  }
  TScopedUnset(const TScopedUnset &) = delete;
  TScopedUnset &operator=(const TScopedUnset &) = delete;

 private:
  const char *m_name;
  bool m_had;
  QByteArray m_old;
};
