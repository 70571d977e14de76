package vizodozu.camera;

/**
 * What the camera is, as {@code VedivuduZuduro_.InitCamera} describes it.
 * Immutable; sizes are in sensor pixels, cooling setpoints in the camera's
 * unit (degrees Celsius on the cameras known so far).
 */
public final class CameraDescription {
    /** Elements of InitCamera's result that carry the description. */
    static final int ELEMENTS = 17;

    /** Full sensor width, pixels. */
    public final int maxWidth;
    /** Full sensor height, pixels. */
    public final int maxHeight;
    /** Whether the camera offers double image mode ({@link CameraSettings#doubleImage}). */
    public final boolean doubleImageSupported;
    /** Number of ADCs: {@link CameraSettings#adcSetting} runs from 0 below it. */
    public final int adcCount;
    /** Number of conversion factors: {@link CameraSettings#conversionFactorIndex} runs from 0 below it. */
    public final int conversionFactorCount;
    /** Largest horizontal binning. */
    public final int maxBinningHorizontal;
    /** Largest vertical binning. */
    public final int maxBinningVertical;
    /** Granularity of the ROI: the first column lies one past a multiple of it, the last column on one. */
    public final int roiStepHorizontal;
    /** Granularity of the ROI vertically, as {@link #roiStepHorizontal} horizontally. */
    public final int roiStepVertical;
    /** Lowest cooling setpoint. */
    public final int minCoolingSetpoint;
    /** Highest cooling setpoint. */
    public final int maxCoolingSetpoint;
    /** The camera's own cooling setpoint; below zero for a cooled camera. */
    public final int defaultCoolingSetpoint;
    /** The camera model's code. */
    public final int cameraType;
    /** The serial number, read as unsigned 32 bits. */
    public final long serialNumber;
    /** Whether the sensor carries a colour filter (a Bayer mosaic). */
    public final boolean colourSensor;
    /** Bits per pixel of the sensor's counts. */
    public final int bitDepth;

    private CameraDescription(int[] e) {
        maxWidth = e[1];
        maxHeight = e[2];
        doubleImageSupported = e[3] != 0;
        adcCount = e[4];
        conversionFactorCount = e[5];
        maxBinningHorizontal = e[6];
        maxBinningVertical = e[7];
        roiStepHorizontal = e[8];
        roiStepVertical = e[9];
        minCoolingSetpoint = e[10];
        maxCoolingSetpoint = e[11];
        defaultCoolingSetpoint = e[12];
        cameraType = e[13];
        serialNumber = e[14] & 0xFFFFFFFFL;
        colourSensor = e[15] != 0;
        bitDepth = e[16];
    }

    /**
     * Parses InitCamera's result (element 0 the result code, 1-16 the description).
     *
     * @param result the array InitCamera answered
     * @return the description it holds
     * @throws CameraException when element 0 is not 0
     * @throws IllegalArgumentException when the array is null or too short
     */
    public static CameraDescription fromInitResult(int[] result) {
        if (result == null || result.length < ELEMENTS)
            throw new IllegalArgumentException("InitCamera result needs " + ELEMENTS + " elements");
        if (result[0] != ResultCodes.OK) throw new CameraException("InitCamera", result[0]);
        return new CameraDescription(result);
    }

    /**
     * The largest sensor count.
     *
     * @return 2^bitDepth - 1
     */
    public int maxCount() {
        return (int) ((1L << bitDepth) - 1);
    }

    @Override
    public String toString() {
        return String.format("camera type 0x%X serial %d: %d x %d %s, %d bits", cameraType, serialNumber, maxWidth,
                             maxHeight, colourSensor ? "colour" : "monochrome", bitDepth);
    }
}
