// The shape of an order call of the firing path's (its contract, side,
// offset, hedge flag and volume), and the test of an order, a trade or a
// call the desk noted against it: the late call's watch, the claims at the
// lists, a call a crash cut short, a damaged record's closes and a watch
// taken again from its sends all ask it here.
#pragma once

#include <cstdint>

#include "trading/firingjournal.h"

struct Trade_Lite;

// The shape an order of a call has: its contract, side, offset, hedge flag
// and volume. Where a record may hold its volumes torn, or a close of any
// lots of a position counts, the shape is looser: any close offset, any
// hedge flag, a volume up to a bound or any.
struct TCallShape {
  char instrument[8] = {};
  char direction = 0;
  // The call's offset; kAnyClose: any close offset.
  char offset = 0;
  // The hedge flag; kAnyHedge: any.
  char hedge = 0;
  // The volume: exactly this (0: any), or with upTo from 1 to this.
  int32_t volume = 0;
  bool upTo = false;
};
inline constexpr char kAnyClose = 'C';
inline constexpr char kAnyHedge = '*';

// The shape of the call a record (a firing's, or a watch's) makes.
TCallShape CallShape(const FiringIntent &call);
// The closes of the position a stop record's stop is armed on: its
// contract and closing side, any close offset; its hedge flag where
// hedged; from 1 to most lots (below 0: any).
TCallShape StopClosesShape(const FiringIntent &record, bool hedged, int32_t most = -1);
// A close of any lots of the call's contract, side and hedge flag.
TCallShape AnyCloseOf(const FiringIntent &call);

// An order of the broker's of the shape (an open-trigger order the
// terminal keeps is none).
bool OfShape(const CKivoOrderField &o, const TCallShape &shape);
// A trade of the shape: of its contract and side, opening or closing as
// the shape (its hedge flag and volume are the order's, not the trade's).
bool OfShape(const Trade_Lite &t, const TCallShape &shape);
// A call the desk noted with these fields.
bool OfShape(const char *code, char direction, char offset, char hedge, int32_t volume, const TCallShape &shape);
// Two orders of one shape (contract, side, offset, hedge flag).
bool SameShape(const CKivoOrderField &a, const CKivoOrderField &b);
