// TPageRecording: one printed page kept as a list of painter commands, recorded in the dots of
// a reference device (its resolution and page size) and replayed on any painter at any scale,
// so that the preview on screen and the printout come from the same drawing.
// Text is kept with the pixel size its font had on the reference device (a whole number of
// dots, as the font was matched there); replaying converts it for the replaying device, so
// text keeps the size and line breaks it was laid out with.
#pragma once

#include <QPaintDevice>
#include <QSize>
#include <memory>
#include <vector>

class QPainter;
class TPageRecorderEngine;
struct TPageCommand;

class TPageRecording final : public QPaintDevice {
public:
  // A device of sizeDots dots at dpiX x dpiY dots per inch.
  TPageRecording(int dpiX, int dpiY, QSize sizeDots);
  ~TPageRecording() override;
  TPageRecording(const TPageRecording&) = delete;
  TPageRecording& operator=(const TPageRecording&) = delete;

  QPaintEngine* paintEngine() const override;

  // Draws the recorded commands on `painter`, whose current transform maps one recorded dot to
  // the wanted place and size. The painter's state is the same afterwards.
  void Replay(QPainter& painter) const;

  bool IsEmpty() const;
  size_t CommandCount() const;
  QSize SizeDots() const { return m_size; }
  int DpiX() const { return m_dpiX; }
  int DpiY() const { return m_dpiY; }

protected:
  int metric(PaintDeviceMetric metric) const override;

private:
  friend class TPageRecorderEngine;
  int m_dpiX;
  int m_dpiY;
  QSize m_size;
  std::vector<TPageCommand> m_commands;
  mutable std::unique_ptr<TPageRecorderEngine> m_engine;
};
