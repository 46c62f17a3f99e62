/*
 * Confines the meeting page: navigation outside the page origin and about:blank is refused, no new
 * windows are created, and only audio and video capture requests are granted.
 */
#include "callpage.h"

#include "pagefolder.h"

TCallPage::TCallPage(QWebEngineProfile *profile, QObject *parent)
    : QWebEnginePage(profile, parent) {
  connect(this, &QWebEnginePage::featurePermissionRequested, this,
          &TCallPage::OnPermissionRequested);
}

bool TCallPage::acceptNavigationRequest(const QUrl &url, NavigationType, bool) {
  return IsAllowedAddress(url.toString());
}

// Returning null refuses every popup.
QWebEnginePage *TCallPage::createWindow(WebWindowType) { return nullptr; }

void TCallPage::OnPermissionRequested(const QUrl &origin, Feature feature) {
  const bool media = feature == MediaAudioCapture || feature == MediaVideoCapture ||
                     feature == MediaAudioVideoCapture;
  setFeaturePermission(origin, feature, media ? PermissionGrantedByUser : PermissionDeniedByUser);
}
