// The operators, made when the library loads in catalogue order, each entering itself in the
// operator table; destroyed at exit in the reverse order. The library is linked whole, so these
// objects are kept although nothing refers to them by symbol.
#include "classifier/corrig/CellFeaturesOp.h"
#include "classifier/corrig/NeighborhoodOps.h"
#include "classifier/corrig/PointOps.h"
#include "classifier/corrig/SmoothingOps.h"
#include "classifier/corrig/TestOps.h"

namespace Corrig {
namespace {

NormDiffOpFunc normDiffOp;
PeakOpFunc peakOp;
BlendOpFunc blendOp;
DiffOpFunc diffOp;
SubOpFunc subOp;
ScaledSubOpFunc scaledSubOp;
MultOpFunc multOp;
NormOpFunc normOp;
BandOpFunc bandOp;
GaussSmoothOpFunc gaussSmoothOp;
GradOpFunc gradOp;
MinOpFunc minOp;
MaxOpFunc maxOp;
OpenOpFunc openOp;
CloseOpFunc closeOp;
WhiteTopHatOpFunc whiteTopHatOp;
BlackTopHatOpFunc blackTopHatOp;
StdDevOpFunc stdDevOp;
EccentricityOpFunc eccentricityOp;
LaplacianOpFunc laplacianOp;
GaborOpFunc gaborOp;
CellFeaturesOpFunc cellFeaturesOp;

TestOps::Sum sumOp;
TestOps::Product productOp;
TestOps::Mean meanOp;
TestOps::Divide divideOp;
TestOps::Square squareOp;
TestOps::Negate negateOp;

} // namespace
} // namespace Corrig
