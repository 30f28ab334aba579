/*
 * Decides whether each user picture goes into the upload unchanged or is re-encoded at print size,
 * and carries out that step. The design's texts are parsed by leadingNumber into dpi and rotation.
 * forImage and forSharp compare points per picture pixel with 72/dpi. The resulting Decision is
 * used both by memoryNeed, which works from the header alone, and by prepare, which works from the
 * loaded picture.
 */
#include "PrintImage.h"

#include "ClientLog.h"
#include "FileSystem.h"
#include "Imaging.h"
#include "VbMath.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <cmath>

namespace PrintImage {

double leadingNumber(const QString& text) {
  static const QRegularExpression number(
      R"(^\s*([+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?))");
  const auto m = number.match(text);
  if (!m.hasMatch()) return 0;
  bool ok = false;
  const double v = m.captured(1).toDouble(&ok);
  // A text whose number does not convert, or converts to a non-finite value, gives 0.
  return ok && std::isfinite(v) ? v : 0;
}

double designDpi(const QString& dpiText) {
  const double dpi = leadingNumber(dpiText);
  return dpi < 72 ? 72 : dpi;
}

double Max(double a, double b) { return a > b ? a : b; }

long long rotationOf(const QString& srText) {
  const double sr = leadingNumber(srText);
  // Far outside any real rotation the whole-number step would overflow; such a text means none.
  if (std::fabs(sr) > 1e15) return 0;
  return VbMath::roundEven(sr) % 360;
}

double effectiveWidth(double W, double H, long long a) {
  if (a == 0) return W;
  // Radians; for W=100, H=50 at 90 degrees the two terms are |-50| and |50|, so the width is 50.
  const double rho = a * 3.1415926535 / 180;
  return Max(std::fabs(W * std::cos(rho) - H * std::sin(rho)),
             std::fabs(W * std::cos(rho) + H * std::sin(rho)));
}

namespace {
// Fractional print sizes become the nearest whole pixel, never less than one.
int pixels(double v) {
  // The negated test also turns NaN into 1.
  if (!(v >= 1)) return 1;
  if (v > 1e6) return 1000000;
  return static_cast<int>(VbMath::roundEven(v));
}
}  // namespace

Decision forImage(double w, double h, int W, int H, double dpi) {
  Q_UNUSED(H);
  // Points per pixel at the print resolution: at 300 dpi, t = 0.24.
  const double t = 72 / dpi;
  Decision d;
  // w/W is points per picture pixel. With w=72, W=600 and dpi 300 this is 0.12 < 0.24, so the JPEG
  // becomes 72/0.24 = 300 pixels wide, and its height is scaled from h in the same way.
  if (W <= 0 || w / W >= t) return d;
  d.copy = false;
  d.size = QSize(pixels(w / t), pixels(h / t));
  return d;
}

Decision forSharp(double sw, int W, int H, long long a, double dpi) {
  const double t = 72 / dpi;
  const double E = effectiveWidth(W, H, a);
  Decision d;
  if (E <= 0 || sw / E >= t) return d;
  // The scale that brings the rotated bounding width to the print width: sw=72, dpi 300 and E=600
  // give r=0.5, so both sides are halved.
  const double r = (sw / t) / E;
  d.copy = false;
  d.size = QSize(pixels(W * r), pixels(H * r));
  return d;
}

QString percentText(double value) { return QString::number(value, 'g', 15); }

namespace {
Decision decide(const Job& job, const QSize& picture) {
  return job.sharp ? forSharp(job.width, picture.width(), picture.height(), job.rotation, job.dpi)
                   : forImage(job.width, job.height, picture.width(), picture.height(), job.dpi);
}
}  // namespace

qint64 memoryNeed(const Job& job) {
  const Imaging::PictureHeader header = Imaging::readHeader(job.source);
  // A header that cannot be read gives an empty size and counts as needing no memory.
  if (header.size.isEmpty()) return 0;
  const Decision d = decide(job, header.size);
  return d.copy ? 0 : Imaging::printMemory(header, d.size);
}

Made prepare(const Job& job) {
  Made m;
  // Removing the target first means a failed step leaves no earlier file in its place.
  QFile::remove(job.target);
  if (!QFileInfo(job.source).isFile()) {
    qCWarning(lcClient, "picture %s is not there", qUtf8Printable(job.source));
    return m;
  }
  Imaging::Picture picture;
  if (!picture.load(job.source)) {
    m.made = FileSystem::copy(job.source, job.target);  // not a picture: its bytes go in unchanged
  } else {
    m.picture = picture.size();
    const Decision d = decide(job, m.picture);
    m.made = d.copy ? FileSystem::copy(job.source, job.target) : picture.savePrint(d.size, job.target);
  }
  if (!m.made) QFile::remove(job.target);
  return m;
}

}  // namespace PrintImage
