// Print pictures of a photo book as the upload preparation makes them, against `vips resize`:
// 6000 x 4000 JPEG photos, one set with 4:2:0 colour and one with 4:4:4, to 2480 x 1653 pixels
// (a frame of 595.2 x 396.72 points at 300 dpi), quality 100 without chroma subsampling. Both
// sides run as whole processes, interleaved round by round (the order swapped every round);
// the figures are the medians of the rounds.
// - one picture: ours (a process preparing it) against one `vips resize`; goals for 4:4:4: at
//   most 0.8 times its wall time, no more CPU time, and a peak of at most vips's plus the decoded
//   picture;
// - ten pictures: ours (one process, the pictures on its pool as the upload makes them) against
//   `xargs -P<cores>` of `vips resize` (its peak is its largest process's); goals: at most 0.7
//   times its wall time, our peak under 1 GiB;
// - the lowest PSNR of ours against vips's Lanczos-3 output: at least 44 dB.
// Large PNGs: 8 RGBA 9000 x 6000 PNGs (a scan or an export with transparency) to the same print
// size, one process against `xargs -P<cores>` of `vips resize` and, given --before=<binary> (this
// benchmark built from an earlier version), against that version's process on the same files;
// goals: a peak under 1.5 GiB, at most 1.2 times the earlier version's wall time.
// Run: build/bench/bench_printImages [rounds=7 [pictures=10]] [--only=jpeg|png] [--before=<binary>]
//   (libvips-tools; QT_QPA_PLATFORM=offscreen when missing)
#include "Imaging.h"
#include "PrintImage.h"
#include "photo.h"
#include "process.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QThread>

#include <cmath>
#include <cstdio>

namespace {
constexpr double kFrameWidth = 595.2, kFrameHeight = 396.72, kDpi = 300;  // 2480 x 1653 pixels
constexpr int kSide = 6000, kOther = 4000;
constexpr int kPngSide = 9000, kPngOther = 6000, kPngCount = 8;

double psnr(const QImage& a, const QImage& b) {
  if (a.isNull() || a.size() != b.size()) return 0;
  const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
  double se = 0;
  for (int r = 0; r < x.height(); ++r) {
    auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(r));
    auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(r));
    for (int c = 0; c < x.width(); ++c) {
      const int d1 = qRed(p[c]) - qRed(q[c]), d2 = qGreen(p[c]) - qGreen(q[c]), d3 = qBlue(p[c]) - qBlue(q[c]);
      se += d1 * d1 + d2 * d2 + d3 * d3;
    }
  }
  const double mse = se / (3.0 * x.width() * x.height());
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// count RGBA PNGs of size in folder: a photo under an alpha ramp (transparent to opaque across),
// two different ones and the rest copies of them by turns. Their paths.
QStringList pngSet(const QString& folder, int count, QSize size) {
  QDir().mkpath(folder);
  QStringList paths;
  for (int i = 0; i < count; ++i) {
    paths << folder + QString("/p%1.png").arg(i, 2, 10, QChar('0'));
    if (i >= 2) {
      QFile::copy(paths[i % 2], paths.last());
      continue;
    }
    QImage img = photo(size.width(), size.height(), 11 + quint32(i)).convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < img.height(); ++y) {
      auto* px = reinterpret_cast<QRgb*>(img.scanLine(y));
      for (int x = 0; x < img.width(); ++x) px[x] = (px[x] & 0x00FFFFFFu) | (uint(x * 255 / img.width()) << 24);
    }
    img.save(paths.last(), "PNG");
  }
  return paths;
}

void line(const char* what, const Side& ours, const Side& vips) {
  std::printf("  %-28s ours %6.3f s %6.3f CPU-s %7.1f MiB | vips %6.3f s %6.3f CPU-s %7.1f MiB | ratio %.2f%s\n", what,
              ours.medianWall(), ours.medianCpu(), ours.medianPeak(), vips.medianWall(), vips.medianCpu(),
              vips.medianPeak(), ours.medianWall() / vips.medianWall(), ours.ok && vips.ok ? "" : "  (a run failed)");
}
// The same pictures made by the earlier version: its figures, and whether its outputs are ours.
void againstBefore(const Side& ours, const Side& before, const QString& oursDir, const QString& beforeDir,
                   const QStringList& names) {
  std::printf("    before: %6.3f s %6.3f CPU-s %7.1f MiB%s; wall %.2f of before's (goal <= 1.20)\n", before.medianWall(),
              before.medianCpu(), before.medianPeak(), before.ok ? "" : "  (a run failed)",
              ours.medianWall() / before.medianWall());
  for (const QString& n : names) {
    QFile a(oursDir + "/" + n), b(beforeDir + "/" + n);
    const bool same = a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly) && a.readAll() == b.readAll();
    std::printf("    %s: %s\n", qPrintable(n), same ? "the same bytes as before's" : "NOT the same bytes as before's");
  }
}

void largePngs(const QTemporaryDir& dir, int rounds, const QString& before, int cores) {
  std::printf("\n%d RGBA PNGs of %dx%d:\n", kPngCount, kPngSide, kPngOther);
  const QString pngs = dir.filePath("pngs");
  const QStringList all = pngSet(pngs, kPngCount, QSize(kPngSide, kPngOther));
  const QString vipsScale = QString::number(double(kFrameWidth / (72 / kDpi)) / kPngSide, 'g', 17);
  QStringList names;
  for (const QString& p : all) names << QFileInfo(p).fileName();
  const QString ours = dir.filePath("ours-png"), earlier = dir.filePath("before-png"), vips = dir.filePath("vips-png");
  for (const QString& d : {ours, earlier, vips}) QDir().mkpath(d);
  const QString list = dir.filePath("list-png");
  writeLines(list, names);
  const QStringList xargs{"xargs", "-a", list, "-P" + QString::number(cores), "-I{}", "vips", "resize", "{}",
                          vips + "/{}.jpg[Q=100,no-subsample]", vipsScale};
  Side oursMany, beforeMany, vipsMany;
  interleave(rounds,
             [&, round = 0]() mutable {
               inTurn(round++, [&] { oursMany.add(runProcess(QStringList{selfPath(), "--prepare", ours} + all)); },
                      [&] {
                        if (!before.isEmpty()) beforeMany.add(runProcess(QStringList{before, "--prepare", earlier} + all));
                      });
             },
             [&] { vipsMany.add(runProcess(xargs, pngs)); });
  line(qPrintable(QString("%1 pictures").arg(kPngCount)), oursMany, vipsMany);
  std::printf("    our peak %.1f MiB (goal < 1536)\n", oursMany.medianPeak());
  if (!before.isEmpty()) againstBefore(oursMany, beforeMany, ours, earlier, names.mid(0, 2));
}
}  // namespace

int main(int argc, char** argv) {
  // Ours as a process: every picture on the pool, as the upload hands them over, into a folder.
  if (argc > 1 && QByteArray(argv[1]) == "--prepare") {
    auto job = [](const QString& file, const QString& target) {
      PrintImage::Job job;
      job.source = file;
      job.target = target;
      job.width = kFrameWidth;
      job.height = kFrameHeight;
      job.dpi = kDpi;
      return job;
    };
    return makeEach(
        argc, argv, [job](const QString& file, const QString& target) { return PrintImage::prepare(job(file, target)).made; },
        [job](const QString& file) { return PrintImage::memoryNeed(job(file, QString())); });
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  QStringList numbers;
  QString only, before;
  for (const QString& a : app.arguments().mid(1)) {
    if (a.startsWith("--only=")) only = a.mid(7);
    else if (a.startsWith("--before=")) before = QFileInfo(a.mid(9)).absoluteFilePath();
    else numbers << a;
  }
  const int rounds = numbers.size() > 0 ? std::max(1, numbers[0].toInt()) : 7;
  const int count = numbers.size() > 1 ? std::max(1, numbers[1].toInt()) : 10;
  const int cores = QThread::idealThreadCount();
  const PrintImage::Decision d = PrintImage::forImage(kFrameWidth, kFrameHeight, kSide, kOther, kDpi);
  const QString scale = QString::number(double(d.size.width()) / kSide, 'g', 17);
  QTemporaryDir dir;
  std::printf("%d rounds; %d pictures of %dx%d to %dx%d; %d cores\n", rounds, count, kSide, kOther, d.size.width(),
              d.size.height(), cores);

  for (const bool full : {false, true}) {
    if (only == "png") break;
    const char* kind = full ? "444" : "420";
    const QString photos = dir.filePath(QString("photos-%1").arg(kind));
    const QStringList all = photoSet(photos, count, QSize(kSide, kOther), 92,
                                     full ? Imaging::Chroma::Full444 : Imaging::Chroma::Sub420, full ? 7 : 1);
    QStringList names;
    for (const QString& p : all) names << QFileInfo(p).fileName();
    const QString ours = dir.filePath(QString("ours-%1").arg(kind)), vips = dir.filePath(QString("vips-%1").arg(kind));
    QDir().mkpath(ours);
    QDir().mkpath(vips);
    const QStringList vipsOne{"vips", "resize", all[0], vips + "/" + names[0] + "[Q=100,no-subsample]", scale};
    const QString list = dir.filePath(QString("list-%1").arg(kind));
    writeLines(list, names);
    const QStringList xargs{"xargs", "-a", list, "-P" + QString::number(cores), "-I{}", "vips", "resize", "{}",
                            vips + "/{}[Q=100,no-subsample]", scale};

    const QString earlier = dir.filePath(QString("before-%1").arg(kind));
    QDir().mkpath(earlier);
    Side oursOne, vipsOneSide, oursMany, vipsMany, beforeMany;
    interleave(rounds,
               [&, round = 0]() mutable {
                 oursOne.add(runProcess({selfPath(), "--prepare", ours, all[0]}));
                 // The earlier version's turn swaps with ours round by round as well.
                 inTurn(round++, [&] { oursMany.add(runProcess(QStringList{selfPath(), "--prepare", ours} + all)); },
                        [&] {
                          if (!before.isEmpty()) beforeMany.add(runProcess(QStringList{before, "--prepare", earlier} + all));
                        });
               },
               [&] {
                 vipsOneSide.add(runProcess(vipsOne));
                 vipsMany.add(runProcess(xargs, photos));
               });
    double lowest = 99;
    for (const QString& n : names.mid(0, 2))
      lowest = std::min(lowest, psnr(QImage(ours + "/" + n, "JPEG"), QImage(vips + "/" + n, "JPEG")));
    const double decodedMb = double(kSide) * kOther * (full ? 3 : 1.5) / (1024 * 1024);

    std::printf("\n%s source:\n", full ? "4:4:4" : "4:2:0");
    line("one picture", oursOne, vipsOneSide);
    std::printf("    CPU %.2f of vips's (goal <= 1 for 4:4:4); wall goal <= 0.80; peak %.1f MiB against vips's %.1f + "
                "decoded %.1f = %.1f MiB\n",
                oursOne.medianCpu() / vipsOneSide.medianCpu(), oursOne.medianPeak(), vipsOneSide.medianPeak(), decodedMb,
                vipsOneSide.medianPeak() + decodedMb);
    line(qPrintable(QString("%1 pictures").arg(count)), oursMany, vipsMany);
    std::printf("    wall goal <= 0.70; our peak %.1f MiB (goal < 1024)\n", oursMany.medianPeak());
    if (!before.isEmpty()) againstBefore(oursMany, beforeMany, ours, earlier, names.mid(0, 2));
    std::printf("  lowest PSNR against vips: %.2f dB (goal >= 44)\n", lowest);
  }
  if (only != "jpeg") largePngs(dir, rounds, before, cores);
  return 0;
}
