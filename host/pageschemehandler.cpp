/*
 * Serves files from the page folder for requests to the private scheme, and registers that scheme
 * with host syntax as secure, CORS-enabled and allowed local access.
 */
#include "pageschemehandler.h"

#include "pagefolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

TPageSchemeHandler::TPageSchemeHandler(QObject *parent) : QWebEngineUrlSchemeHandler(parent) {}

void TPageSchemeHandler::RegisterScheme() {
  QWebEngineUrlScheme scheme(PageScheme().toLatin1());
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalAccessAllowed |
                  QWebEngineUrlScheme::CorsEnabled);
  QWebEngineUrlScheme::registerScheme(scheme);
}

void TPageSchemeHandler::requestStarted(QWebEngineUrlRequestJob *job) {
  const QUrl url = job->requestUrl();
  // Only GET requests under the page origin are served; anything else is denied.
  if (job->requestMethod() != "GET" || !url.toString().startsWith(PageOrigin())) {
    job->fail(QWebEngineUrlRequestJob::RequestDenied);
    return;
  }
  // Only plain files directly inside the page folder; no sub-folders, no way out of it.
  const QString name = url.path().mid(1);
  // The name is the path without its leading slash: /call.html gives call.html, while /sub/a.js, a
  // backslash or a leading dot is reported not found.
  if (name.isEmpty() || name.contains('/') || name.contains('\\') || name.startsWith('.')) {
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  // Parented to the job, so the file lives as long as the reply that reads it.
  auto *file = new QFile(QDir(PageFolder()).filePath(name), job);
  if (!file->open(QIODevice::ReadOnly)) {
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  // Case-insensitive suffix: CALL.JS is sent as text/javascript; other suffixes get
  // application/octet-stream.
  const QString suffix = QFileInfo(name).suffix().toLower();
  QByteArray type = "application/octet-stream";
  if (suffix == "html") type = "text/html";
  else if (suffix == "js") type = "text/javascript";
  else if (suffix == "css") type = "text/css";
  job->reply(type, file);
}
