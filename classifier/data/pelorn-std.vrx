# The default feature grammar of the Pelorn pixel classifier.
#
# The learning engine derives every feature program from one of three productions:
#   SimpleSpectralFeature  one raw band; BAND_INDEX is bound (and nothing else)
#   TextureFeature         spectral and textural features of the stage's input image
#   MorphoFeature          morphological features of the first stage's class bands
# For the last two NUM_BANDS (the input's band count) and SCALE (a whole number from 0 to 3,
# drawn once per new feature) are bound. IMAGE is the input image when a program runs.
#
# Every parameter is baked into the program with "@", so that a stored program holds number
# literals and running it draws no random numbers. Radii stay small (at most 8) so that the
# neighbourhood a solution needs stays small. A helper production is expanded only when it is
# invoked with parentheses: a bare name is a variable of the program.

SimpleSpectralFeature -> band(IMAGE, @BAND_INDEX, 0)

# One band of the input, reduced by 2 to the power SCALE.
ScaledBand -> band(IMAGE, @[0:1:(NUM_BANDS - 1)], @SCALE)

Smoothed -> gaussSmooth(ScaledBand(), @[1:1:3])

TextureFeature -> Smoothed() {wt: 2}
                | grad(ScaledBand(), @[1:1:2]) {wt: 2}
                | stdDev(ScaledBand(), @[1:1:4]) {wt: 2}
                | ecc(ScaledBand(), @[1:1:3])
                | laplacian(ScaledBand())
                | gabor(ScaledBand(), @[1:1:2], @[0:1:1])
                | peak(Smoothed(), @[0:0.25:1])
                | SpectralPair() {wt: 2}
                | gaussSmooth(TexturePair(), @[1:1:2])

# Two bands at the feature's scale, combined pixel by pixel.
SpectralPair -> normDiff(ScaledBand(), ScaledBand())
              | diff(Smoothed(), ScaledBand())
              | blend(Smoothed(), Smoothed())
              | sub(ScaledBand(), Smoothed())
              | scaledSub(Smoothed(), ScaledBand())
              | mult(ScaledBand(), ScaledBand())

TexturePair -> mult(grad(ScaledBand(), 1), stdDev(ScaledBand(), @[1:1:3]))
             | diff(Smoothed(), laplacian(ScaledBand()))

# One class band of the first stage at the feature's scale.
ClassBand -> band(IMAGE, @[0:1:(NUM_BANDS - 1)], @SCALE)

MorphoFeature -> open(ClassBand(), @[0:1:1], @[1:1:8])
               | close(ClassBand(), @[0:1:1], @[1:1:8])
               | wTopHat(ClassBand(), @[0:1:1], @[1:1:8])
               | bTopHat(ClassBand(), @[0:1:1], @[1:1:8])
               | min(ClassBand(), @[1:1:6])
               | max(ClassBand(), @[1:1:6])
               | gaussSmooth(ClassBand(), @[1:1:3])
               | gaussSmooth(open(ClassBand(), 0, @[1:1:4]), @[1:1:2])
