/*
 * Turns a journal record into the shape its order call has, exact or loosened, and tests orders,
 * trades and noted calls against it. The order and noted-call tests share the volume and offset
 * rules below, so exact and loose shapes take the same path; no state is kept.
 */
#include "trading/firingowner.h"

#include <strings.h>

#include <cstring>

#include "trading/deskrecords.h"

namespace {

bool VolumeFits(int32_t volume, const TCallShape &shape) {
  // A bound of 0 fits nothing, as no volume is both at least 1 and at most 0.
  if (shape.upTo) return volume >= 1 && volume <= shape.volume;
  return shape.volume == 0 || volume == shape.volume;
}

bool OffsetFits(char offset, const TCallShape &shape) {
  return shape.offset == kAnyClose ? offset != '0' : offset == shape.offset;
}

}  // namespace

TCallShape CallShape(const FiringIntent &call) {
  TCallShape shape;
  memcpy(shape.instrument, call.instrument, sizeof shape.instrument);
  shape.direction = call.direction;
  shape.offset = call.offset;
  shape.hedge = call.hedge;
  // A call of no lots is of no shape an order has.
  shape.volume = call.orderVolume != 0 ? call.orderVolume : -1;
  return shape;
}

TCallShape StopClosesShape(const FiringIntent &record, bool hedged, int32_t most) {
  TCallShape shape;
  memcpy(shape.instrument, record.code, sizeof shape.instrument);
  shape.direction = record.posDirection == '2' ? '1' : '0';
  shape.offset = kAnyClose;
  shape.hedge = hedged ? record.posHedge : kAnyHedge;
  shape.volume = most < 0 ? 0 : most;
  // With most 3, closes of 1 to 3 lots fit; with -1, upTo stays false and volume 0 means any.
  shape.upTo = most >= 0;
  return shape;
}

TCallShape AnyCloseOf(const FiringIntent &call) {
  TCallShape shape = CallShape(call);
  shape.offset = kAnyClose;
  // Also replaces the -1 that CallShape gives a call of no lots, which would match no order.
  shape.volume = 0;
  return shape;
}

bool OfShape(const CKivoOrderField &o, const TCallShape &shape) {
  // VolumeTotal counts the lots already traded, so a part-filled order still fits its call.
  return o.OrderStatus[1] != 'p' && o.Direction == shape.direction && OffsetFits(o.OffsetFlag, shape) &&
         (shape.hedge == kAnyHedge || o.HedgeFlag == shape.hedge) && VolumeFits(o.VolumeTotal, shape) &&
         strncasecmp(o.InstrumentID, shape.instrument, sizeof shape.instrument) == 0;
}

bool OfShape(const Trade_Lite &t, const TCallShape &shape) {
  // A trade flagged '3' fits a shape of '1', and kAnyClose counts as closing because it is not
  // '0'.
  return t.Direction == shape.direction && (t.OffsetFlag == '0') == (shape.offset == '0') &&
         strncasecmp(t.InstrumentID, shape.instrument, sizeof t.InstrumentID) == 0;
}

bool OfShape(const char *code, char direction, char offset, char hedge, int32_t volume, const TCallShape &shape) {
  return code && direction == shape.direction && OffsetFits(offset, shape) &&
         (shape.hedge == kAnyHedge || hedge == shape.hedge) && VolumeFits(volume, shape) &&
         strncasecmp(code, shape.instrument, sizeof shape.instrument) == 0;
}

bool SameShape(const CKivoOrderField &a, const CKivoOrderField &b) {
  return a.Direction == b.Direction && a.OffsetFlag == b.OffsetFlag && a.HedgeFlag == b.HedgeFlag &&
         strncasecmp(a.InstrumentID, b.InstrumentID, sizeof a.InstrumentID) == 0;
}
