/**
 * Opens the camera through VizodozuCameraNative.dll and prints what it is.
 * Usage: java DescribeCamera [folder holding VizodozuCameraNative.dll]
 * Exits with the result code of InitCamera (0 on success).
 */
public class DescribeCamera {
    private static final String[] FIELDS = {
        "result code", "maximum width", "maximum height", "double image support", "ADC count",
        "conversion factors", "maximum horizontal binning", "maximum vertical binning",
        "ROI horizontal step", "ROI vertical step", "minimum cooling setpoint",
        "maximum cooling setpoint", "default cooling setpoint", "camera type", "serial number",
        "colour sensor", "bit depth",
    };

    public static void main(String[] args) {
        String folder = args.length > 0 ? args[0] : ".";
        VedivuduZuduro_.loadFrom(folder);
        VedivuduZuduro_ camera = new VedivuduZuduro_();
        int[] description = camera.InitCamera();
        for (int i = 0; i < FIELDS.length; i++) {
            String value = i == 13 ? String.format("0x%X", description[i])
                         : i == 14 ? Integer.toUnsignedString(description[i])
                         : Integer.toString(description[i]);
            System.out.printf("%-28s %s%n", FIELDS[i], value);
        }
        System.exit(description[0] == 0 ? 0 : 1);
    }
}
