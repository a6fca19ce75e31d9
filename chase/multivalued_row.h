// Where the chase with multivalued dependencies (chase/multivalued.h) puts
// its all-distinguished row at the fixpoint, found without chasing there
// when that can be shown: the row --explain names for a repair.
//
// Stop the chase at its first all-distinguished row, numbered p. At the
// fixpoint the rows before that one are, in order, the p rows before it
// then, each symbol replaced by the one the chase ends up equating it with,
// a row equal to an earlier one dropped: rows are only added after the last
// one, and a row dropped as a copy of an earlier one stays equal to it. So
// the fixpoint numbers the row p too unless the equations still to come
// make one of those p rows all distinguished or two of them equal.
//
// The equations still to come are bounded by models. Read each X ->> Y as
// X -> Y, or as X -> Z for the columns Z outside X and Y
// (chase/multivalued_reading.h): the fast chase's final tableau with such a
// reading satisfies every dependency of the input, and the initial tableau
// maps onto it, row by row. Each step of the chase with the input's
// dependencies keeps a map onto it: rows agreeing on X map to rows agreeing
// on X, so an equation of X -> Y holds between their images on Y, and a row
// added for X ->> Y maps to the combination of their images, which the
// model holds. So two symbols that some reading keeps apart are never
// equated. When the readings keep the p rows apart from each other and
// from the all-distinguished row, the fixpoint numbers the row p.
//
// Otherwise the readings still bound the row from below: the rows before it
// at the fixpoint are at least the p rows with the symbols the readings
// cannot tell apart made one, a copy of an earlier row left out, up to the
// first that looks all distinguished to them. The chase then runs again and
// stops as soon as its first all-distinguished row is numbered that low
// (chase_multivalued_to_row): at any moment that row's number is the count
// of the rows before it with the symbols equated so far, which only falls
// as equations come, down to the fixpoint's, never below the bound.
#ifndef LOSSLESS_JOIN_MULTIVALUED_ROW_H
#define LOSSLESS_JOIN_MULTIVALUED_ROW_H

#include <cstdint>

#include "chase/chase.h"
#include "chase/multivalued.h"
#include "workspace/workspace.h"

// The first all-distinguished row of the tableau that chase_multivalued()
// ends with for ws at its fixpoint, with no row limit, or -1 when it ends
// with none. *chased is set to a tableau of that chase whose row of that
// number is all distinguished: the final one, or one from a moment the row
// had its final number. With fixpoint_first, when the stopped chase made
// no more rows than the readings' chases of the initial tableau hold
// together (they cost about as much), the chase to the fixpoint is tried
// first, allowed that many rows more; the tests turn it off to reach the
// readings on small inputs. Throws std::bad_alloc when memory runs out.
std::int32_t multivalued_completed_row(const workspace& ws, tableau* chased,
                                       bool fixpoint_first = true);

// The same, from *stopped: the initial tableau of ws chased by
// chase_multivalued() with stop_at_distinguished, to end, which is not
// too_many_rows. (A row limit that the chase did not reach changes neither
// its rows nor its end.) *stopped is used up.
std::int32_t multivalued_completed_row_from(const workspace& ws, tableau* stopped,
                                            multivalued_end end, tableau* chased,
                                            bool fixpoint_first = true);

#endif
