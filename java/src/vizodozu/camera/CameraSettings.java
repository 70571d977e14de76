package vizodozu.camera;

/**
 * The acquisition settings that {@link Camera#setUp} applies, by name. A
 * plain mutable object: change the fields, then set the camera up with it.
 * {@link #toArray} gives the 27-element array of
 * {@code VedivuduZuduro_.SetUpCamera}; {@link #fromArray} reads one back.
 *
 * <p>The ROI counts binned pixels, 1-based, both ends included. The camera
 * moves it onto its grid (and centres it horizontally when
 * {@link #adcSetting} is non-zero); {@link Camera#setUp} writes the ROI the
 * camera applied back into the ROI fields.
 */
public final class CameraSettings {
    /** How frames are started. */
    public enum TriggerMode {
        /** The camera starts each frame itself. */
        FREE_RUN(0),
        /** Each frame on a trigger the library sends (when a grab asks for a new frame). */
        SOFTWARE(1),
        /** Each frame on the camera's trigger input. */
        EXTERNAL(2);

        /** The mode's code in the settings array. */
        public final int code;

        TriggerMode(int code) { this.code = code; }

        /**
         * The mode of a code.
         *
         * @param code 0-2, as in the settings array
         * @return the mode
         * @throws IllegalArgumentException for another code
         */
        public static TriggerMode of(int code) {
            for (TriggerMode mode : values()) if (mode.code == code) return mode;
            throw new IllegalArgumentException("no trigger mode " + code);
        }
    }

    /** Unit of {@link #exposure}. */
    public enum Timebase {
        /** Nanoseconds. */
        NANOSECONDS(0),
        /** Microseconds. */
        MICROSECONDS(1),
        /** Milliseconds. */
        MILLISECONDS(2);

        /** The timebase's code in the settings array. */
        public final int code;

        Timebase(int code) { this.code = code; }

        /**
         * The timebase of a code.
         *
         * @param code 0-2, as in the settings array
         * @return the timebase
         * @throws IllegalArgumentException for another code
         */
        public static Timebase of(int code) {
            for (Timebase timebase : values()) if (timebase.code == code) return timebase;
            throw new IllegalArgumentException("no timebase " + code);
        }
    }

    /** Recorder-memory layout code 0-4 (0: one segment holds all memory). */
    public int segmentLayout;
    /** Double image mode; where the camera offers it, each frame holds two images one above the other. */
    public boolean doubleImage;
    /** Horizontal binning, 1 up to {@link CameraDescription#maxBinningHorizontal}. */
    public int binningHorizontal = 1;
    /** Vertical binning, 1 up to {@link CameraDescription#maxBinningVertical}. */
    public int binningVertical = 1;
    /** Index from 0 into the camera's conversion factors. */
    public int conversionFactorIndex;
    /** Camera types without a free run use {@link TriggerMode#SOFTWARE} for {@link TriggerMode#FREE_RUN}. */
    public TriggerMode triggerMode = TriggerMode.SOFTWARE;
    /** Exposure time in {@link #exposureTimebase} units. The frame wait adds it to 5 s as milliseconds. */
    public int exposure = 10;
    /** Unit of {@link #exposure}. */
    public Timebase exposureTimebase = Timebase.MILLISECONDS;
    /** First column of the ROI, from 1. */
    public int roiX1 = 1;
    /** Last column of the ROI, included. */
    public int roiX2;
    /** First row of the ROI, from 1. */
    public int roiY1 = 1;
    /** Last row of the ROI, included. */
    public int roiY2;
    /**
     * Index from 0 into the camera's pixel rates. The description does not tell
     * how many there are, and the library reports an index beyond them without
     * failing: the camera keeps its pixel rate.
     */
    public int pixelRateIndex;
    /** Recorder-memory segment (1-4) that recording goes to. */
    public int recorderSegment = 1;
    /** Cooling setpoint; sent only by cameras whose default setpoint is below zero, clamped to their limits. */
    public int coolingSetpoint;
    /** ADC operation minus 1 (0: one ADC); non-zero also centres the ROI horizontally. */
    public int adcSetting;
    /** Colour balance, red (100 each: neutral). */
    public int balanceRed = 100;
    /** Colour balance, green. */
    public int balanceGreen = 100;
    /** Colour balance, blue. */
    public int balanceBlue = 100;
    /** Lower display limit in sensor counts, for the 8-bit and colour conversions. */
    public int displayMin;
    /** Upper display limit in sensor counts. */
    public int displayMax = 4095;
    /** Display gamma; the camera receives it in hundredths. */
    public double gamma = 1.0;
    /** Parameter of the colour conversion (100 by default). */
    public int colourParameter = 100;

    // Element numbers of the settings array, named as the library names them
    // (control/settings_elements.h; a test keeps the two lists equal).
    /** Element of {@link #segmentLayout}. */
    public static final int SEGMENT_LAYOUT = 0;
    /** Element of {@link #doubleImage} (1: on). */
    public static final int DOUBLE_IMAGE_MODE = 1;
    /** Element of {@link #binningHorizontal}. */
    public static final int BINNING_HORZ = 2;
    /** Element of {@link #binningVertical}. */
    public static final int BINNING_VERT = 3;
    /** Element of {@link #conversionFactorIndex}. */
    public static final int CONVERSION_FACTOR_INDEX = 4;
    /** Element of {@link #triggerMode}, as its {@link TriggerMode#code}. */
    public static final int TRIGGER_MODE = 5;
    /** Element of {@link #exposure}. */
    public static final int EXPOSURE_TIME = 7;
    /** Element of {@link #exposureTimebase}, as its {@link Timebase#code}. */
    public static final int EXPOSURE_TIMEBASE = 8;
    /** Element of {@link #roiX1}; the library writes the applied ROI back into this and the next three. */
    public static final int ROI_X1 = 9;
    /** Element of {@link #roiX2}. */
    public static final int ROI_X2 = 10;
    /** Element of {@link #roiY1}. */
    public static final int ROI_Y1 = 11;
    /** Element of {@link #roiY2}. */
    public static final int ROI_Y2 = 12;
    /** Element of {@link #pixelRateIndex}. */
    public static final int PIXEL_RATE_INDEX = 13;
    /** Element of {@link #recorderSegment}, counted from 0. */
    public static final int ACTIVE_SEGMENT = 16;
    /** Element of {@link #coolingSetpoint}. */
    public static final int COOLING_SETPOINT = 18;
    /** Element of {@link #adcSetting}. */
    public static final int ADC_SETTING = 19;
    /** Element of {@link #balanceRed}. */
    public static final int GAIN_RED = 20;
    /** Element of {@link #balanceGreen}. */
    public static final int GAIN_GREEN = 21;
    /** Element of {@link #balanceBlue}. */
    public static final int GAIN_BLUE = 22;
    /** Element of {@link #displayMin}. */
    public static final int DISPLAY_MIN = 23;
    /** Element of {@link #displayMax}. */
    public static final int DISPLAY_MAX = 24;
    /** Element of {@link #gamma}, in hundredths. */
    public static final int GAMMA_PERCENT = 25;
    /** Element of {@link #colourParameter}. */
    public static final int COLOR_LUT_PARAM = 26;

    /**
     * Settings that work on any camera of this description: the whole sensor
     * unbinned, the first conversion factor and pixel rate, one ADC, software
     * trigger, 10 ms exposure, the camera's default cooling setpoint, neutral
     * balance and the full display range.
     *
     * @param camera the camera's description
     * @return new settings
     */
    public static CameraSettings forFullSensor(CameraDescription camera) {
        CameraSettings settings = new CameraSettings();
        settings.useFullSensor(camera);
        settings.coolingSetpoint = camera.defaultCoolingSetpoint;
        settings.displayMax = camera.maxCount();
        return settings;
    }

    /**
     * Sets the ROI to the whole sensor at the current binning.
     *
     * @param camera the camera's description
     * @return these settings
     */
    public CameraSettings useFullSensor(CameraDescription camera) {
        roiX1 = 1;
        roiY1 = 1;
        roiX2 = camera.maxWidth / Math.max(1, binningHorizontal);
        roiY2 = camera.maxHeight / Math.max(1, binningVertical);
        return this;
    }

    /**
     * The 27 elements of {@code VedivuduZuduro_.SetUpCamera}. Elements the
     * library ignores (6, 14, 15, 17) are 0.
     *
     * @return a new array
     * @throws IllegalArgumentException for a recorder segment other than 1-4,
     *     a gamma that rounds to less than 0.01 or beyond the element, or a missing mode
     */
    public int[] toArray() {
        if (recorderSegment < 1 || recorderSegment > RecorderStatus.SEGMENTS)
            throw new IllegalArgumentException("recorder segment " + recorderSegment + " is not 1-4");
        long gammaHundredths = Math.round(gamma * 100);  // 0 for NaN
        if (gammaHundredths < 1 || gammaHundredths > Integer.MAX_VALUE)
            throw new IllegalArgumentException("gamma " + gamma + " is not between 0.01 and the element's range");
        if (triggerMode == null || exposureTimebase == null)
            throw new IllegalArgumentException("trigger mode and exposure timebase are needed");
        int[] e = new int[NativeCamera.SETTINGS_LENGTH];
        e[SEGMENT_LAYOUT] = segmentLayout;
        e[DOUBLE_IMAGE_MODE] = doubleImage ? 1 : 0;
        e[BINNING_HORZ] = binningHorizontal;
        e[BINNING_VERT] = binningVertical;
        e[CONVERSION_FACTOR_INDEX] = conversionFactorIndex;
        e[TRIGGER_MODE] = triggerMode.code;
        e[EXPOSURE_TIME] = exposure;
        e[EXPOSURE_TIMEBASE] = exposureTimebase.code;
        e[ROI_X1] = roiX1;
        e[ROI_X2] = roiX2;
        e[ROI_Y1] = roiY1;
        e[ROI_Y2] = roiY2;
        e[PIXEL_RATE_INDEX] = pixelRateIndex;
        e[ACTIVE_SEGMENT] = recorderSegment - 1;  // the array counts segments from 0
        e[COOLING_SETPOINT] = coolingSetpoint;
        e[ADC_SETTING] = adcSetting;
        e[GAIN_RED] = balanceRed;
        e[GAIN_GREEN] = balanceGreen;
        e[GAIN_BLUE] = balanceBlue;
        e[DISPLAY_MIN] = displayMin;
        e[DISPLAY_MAX] = displayMax;
        e[GAMMA_PERCENT] = (int) gammaHundredths;
        e[COLOR_LUT_PARAM] = colourParameter;
        return e;
    }

    /**
     * Settings from a 27-element array, the inverse of {@link #toArray}
     * (gamma to the hundredth).
     *
     * @param e the array
     * @return new settings
     * @throws IllegalArgumentException for a short array or an unknown trigger mode or timebase
     */
    public static CameraSettings fromArray(int[] e) {
        if (e == null || e.length < NativeCamera.SETTINGS_LENGTH)
            throw new IllegalArgumentException("settings need " + NativeCamera.SETTINGS_LENGTH + " elements");
        CameraSettings s = new CameraSettings();
        s.segmentLayout = e[SEGMENT_LAYOUT];
        s.doubleImage = e[DOUBLE_IMAGE_MODE] != 0;
        s.binningHorizontal = e[BINNING_HORZ];
        s.binningVertical = e[BINNING_VERT];
        s.conversionFactorIndex = e[CONVERSION_FACTOR_INDEX];
        s.triggerMode = TriggerMode.of(e[TRIGGER_MODE]);
        s.exposure = e[EXPOSURE_TIME];
        s.exposureTimebase = Timebase.of(e[EXPOSURE_TIMEBASE]);
        s.readRoi(e);
        s.pixelRateIndex = e[PIXEL_RATE_INDEX];
        s.recorderSegment = e[ACTIVE_SEGMENT] + 1;
        s.coolingSetpoint = e[COOLING_SETPOINT];
        s.adcSetting = e[ADC_SETTING];
        s.balanceRed = e[GAIN_RED];
        s.balanceGreen = e[GAIN_GREEN];
        s.balanceBlue = e[GAIN_BLUE];
        s.displayMin = e[DISPLAY_MIN];
        s.displayMax = e[DISPLAY_MAX];
        s.gamma = e[GAMMA_PERCENT] / 100.0;
        s.colourParameter = e[COLOR_LUT_PARAM];
        return s;
    }

    /** Takes the ROI from the ROI elements of a settings array. */
    void readRoi(int[] e) {
        roiX1 = e[ROI_X1];
        roiX2 = e[ROI_X2];
        roiY1 = e[ROI_Y1];
        roiY2 = e[ROI_Y2];
    }

    /**
     * Width of the image this ROI gives.
     *
     * @return the width in (binned) pixels
     */
    public int imageWidth() {
        return roiX2 - roiX1 + 1;
    }

    /**
     * Height of the image this ROI gives on a camera.
     *
     * @param camera the camera's description
     * @return the height in (binned) pixels, doubled in double image mode where the camera offers it
     */
    public int imageHeight(CameraDescription camera) {
        int rows = roiY2 - roiY1 + 1;
        return doubleImage && camera.doubleImageSupported ? 2 * rows : rows;
    }
}
