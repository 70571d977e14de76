package vizodozu.camera;

/**
 * The camera's recorder memory and temperatures, as
 * {@code VedivuduZuduro_.QryCamRam} reports them. Immutable. Segments are
 * numbered 1 to 4; a segment without images reports size 0 x 0.
 */
public final class RecorderStatus {
    /** Number of recorder-memory segments. */
    public static final int SEGMENTS = 4;
    static final int ELEMENTS = 16;

    private final long[] imageCounts = new long[SEGMENTS];
    private final int[] widths = new int[SEGMENTS];
    private final int[] heights = new int[SEGMENTS];
    /** Sensor temperature, whole degrees (the camera reports tenths; the library truncates). */
    public final int sensorTemperature;
    /** Camera body temperature, degrees. */
    public final int cameraTemperature;
    /** Power supply temperature, degrees. */
    public final int powerSupplyTemperature;

    private RecorderStatus(int[] e) {
        for (int n = 1; n <= SEGMENTS; n++) {
            imageCounts[n - 1] = e[3 * n - 2] & 0xFFFFFFFFL;
            widths[n - 1] = e[3 * n - 1];
            heights[n - 1] = e[3 * n];
        }
        sensorTemperature = e[13];
        cameraTemperature = e[14];
        powerSupplyTemperature = e[15];
    }

    /**
     * Parses QryCamRam's result. The query reports its failures only as zeros.
     *
     * @param result the array QryCamRam answered
     * @return the status it holds
     * @throws IllegalArgumentException when the array is null or too short
     */
    public static RecorderStatus fromQueryResult(int[] result) {
        if (result == null || result.length < ELEMENTS)
            throw new IllegalArgumentException("QryCamRam result needs " + ELEMENTS + " elements");
        return new RecorderStatus(result);
    }

    /**
     * Valid images in a segment.
     *
     * @param segment 1-4
     * @return the count, read as unsigned 32 bits
     */
    public long imageCount(int segment) { return imageCounts[index(segment)]; }

    /**
     * Width of a segment's images.
     *
     * @param segment 1-4
     * @return the width in pixels; 0 without images
     */
    public int imageWidth(int segment) { return widths[index(segment)]; }

    /**
     * Height of a segment's images.
     *
     * @param segment 1-4
     * @return the height in pixels (the double image's full height); 0 without images
     */
    public int imageHeight(int segment) { return heights[index(segment)]; }

    static int index(int segment) {
        if (segment < 1 || segment > SEGMENTS)
            throw new IllegalArgumentException("recorder segment " + segment + " is not 1-" + SEGMENTS);
        return segment - 1;
    }

    @Override
    public String toString() {
        StringBuilder text = new StringBuilder();
        for (int n = 1; n <= SEGMENTS; n++)
            text.append(String.format("segment %d: %d images %d x %d; ", n, imageCount(n), imageWidth(n), imageHeight(n)));
        return text.append(String.format("sensor %d C, camera %d C, power supply %d C", sensorTemperature,
                                         cameraTemperature, powerSupplyTemperature)).toString();
    }
}
