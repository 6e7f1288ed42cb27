// The 13 bike models.  Every row shares one geometry, suspension and rider;
// rows differ in masses, gearing, rev limits and the full-throttle torque
// between 4000 and 13500 rpm.  Built at compile time so that nothing can read
// a half-initialised table.
#include "race/bike_models.h"

#include <cstring>

namespace {

// What differs from one row to the next.
struct RowValues {
    // The pointer, not the text, is copied into the model, and bike_models_find compares it, so
    // give each row a string literal of its own.
    const char* name;
    // In slugs. The fork mass is for one of two equal fork bodies and so counts twice: a
    // four-stroke row adds up to 4.24 + 2 * 0.703125 + 0.504375 = 6.150625 before wheels and
    // rider.
    float frame_mass, fork_mass, swingarm_mass;
    float primary_ratio, final_ratio;
    // Element g holds gear g + 1. A five-speed box fills the last place with -1, which
    // bike_valid_gear steps over.
    float gear_ratio[6];
    // Shifting the crf250 from first to second at its 12500 rpm up point drops the engine to 12500
    // * 1.75 / 2.142857, about 10208 rpm, well above its down point of 8000.
    float shift_down_rpm, shift_up_rpm, rev_limit_rpm;
    int two_stroke;
    // Element j belongs to 500 * (j + 8) rpm, so the 19.1 at j = 11 in the crf250 row is its peak
    // at 9500 rpm.
    float torque_8_27[20];  // full-throttle torque of entries 8 to 27
};

// Only the files that differ between bikes; make_model fills in the shared wheels, rider,
// collision shapes and back plate itself.
struct AssetNames {
    const char* frame;
    const char* fork_upper;
    const char* fork_lower;
    const char* swingarm;
    const char* side_plates;
    const char* front_plate;
    const char* texture;
};

// The names are joined by the preprocessor, so stem must be a string literal: "crf250" gives
// "@crf250_frame.zn". The texture is passed whole because two models may share their meshes and
// still differ in paint.
#define BIKE_ASSETS(stem, tex)                                                     \
    AssetNames {                                                                    \
        "@" stem "_frame.zn", "@" stem "_fork_upper.zn", "@" stem "_fork_lower.zn", \
            "@" stem "_swingarm.zn", "@" stem "_side_plates.zn",                    \
            "@" stem "_front_plate.zn", tex                                         \
    }

// Arrays cannot be assigned as a whole, so vectors are written element by element; constexpr lets
// make_model call this at compile time.
constexpr void set3(float* out, float x, float y, float z) {
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

// Merges one row and its asset names with the constants shared by the whole table. A value changed
// here changes all 13 bikes; to make it differ per bike, move it into RowValues and extend every
// row, the curve rows included.
constexpr BikeModel make_model(const RowValues& r, const AssetNames& a) {
    // The braces zero every field first. A constexpr model may not hold indeterminate values, and
    // an asset index added later but not filled in below would read as a null pointer.
    BikeModel m{};
    m.name = r.name;

    // The outer radius is 0.8333 + 0.3333 = 1.1667 with the axle 1.09 above the ground, so at rest
    // the tyre already reaches about 0.077 feet into it. The rear tyre does so by about 0.043.
    set3(m.front_wheel.axle_pos, 0, 1.09f, 1.11f);
    m.front_wheel.ring_radius = 0.8333333f;
    m.front_wheel.tube_radius = 0.3333333f;
    m.front_wheel.tire_mass = 0.40625f;
    m.front_wheel.hub_radius = 0.5f;
    m.front_wheel.hub_mass = 0.15625f;

    set3(m.rear_wheel.axle_pos, 0, 1.04f, 6);
    m.rear_wheel.ring_radius = 0.75f;
    m.rear_wheel.tube_radius = 0.3333333f;
    m.rear_wheel.tire_mass = 0.46875f;
    m.rear_wheel.hub_radius = 0.5f;
    m.rear_wheel.hub_mass = 0.3125f;

    set3(m.frame_pos, 0, 1.98f, 3.6f);
    m.frame_mass = r.frame_mass;
    set3(m.frame_box, 0.8333333f, 1.6666666f, 1.6666666f);
    // The line from here to steer_bottom is the steering axis: it drops 1.13 while running 0.57
    // forward, a rake of about 27 degrees. Moving one point alone changes that angle.
    set3(m.steer_top, 0, 2.9f, 2.16f);
    set3(m.swingarm_pos, 0, 1.34f, 4.99f);
    set3(m.swingarm_pivot, 0, 1.58f, 4.17f);
    set3(m.steer_bottom, 0, 1.77f, 1.59f);

    m.fork_spacing = 0.8333333f;
    m.fork_length = 3;
    m.fork_mass = r.fork_mass;
    m.fork_spring = 576;
    m.fork_damping = 60;
    m.fork_travel = 1;

    m.swingarm_mass = r.swingarm_mass;
    m.rear_spring = 1166.4f;
    m.rear_damping = 194.4f;
    m.swingarm_travel = 0.55f;

    m.primary_ratio = r.primary_ratio;
    m.final_ratio = r.final_ratio;
    for (int g = 0; g < 6; g++)
        m.gear_ratio[g] = r.gear_ratio[g];
    m.engine_inertia = 5.0f / 1024.0f;

    // Closed throttle: a little push at standstill, then engine braking that
    // grows by one foot-pound every 1000 rpm.
    m.torque_closed[0] = 2;
    m.torque_closed[1] = 1;
    // The integer division holds each value for two entries: entries 2 and 3 (1000 and 1500 rpm)
    // give 0, entries 4 and 5 give -1, and the last, entry 49 at 24500 rpm, gives -23.
    for (int i = 2; i < BIKE_TORQUE_ENTRIES; i++)
        m.torque_closed[i] = (float)-((i - 2) / 2);
    // Entries 0 to 7 are 0 to 3500 rpm, flat and equal for all bikes. This loop and the next two
    // must cover the table without a gap: 8 + 20 + 22 = 50 entries.
    for (int i = 0; i < 8; i++)
        m.torque_open[i] = 5;
    // The drag that follows this range starts with -1 at entries 28 and 29 (14000 and 14500 rpm)
    // and ends with -11 at entry 49.
    for (int i = 8; i < 28; i++)
        m.torque_open[i] = r.torque_8_27[i - 8];
    // Past 14000 rpm even full throttle drags.
    for (int k = 0; k < BIKE_TORQUE_ENTRIES - 28; k++)
        m.torque_open[28 + k] = (float)-(k / 2 + 1);

    m.shift_down_rpm = r.shift_down_rpm;
    m.shift_up_rpm = r.shift_up_rpm;
    m.rev_limit_rpm = r.rev_limit_rpm;
    m.two_stroke = r.two_stroke;

    // Points up and to the rear in equal parts. Its length is about 0.118, not 1, so it is not a
    // unit vector.
    set3(m.rider_axis, 0, 0.0833333f, 0.0833333f);
    set3(m.rider_pos, 0, 3.5f, 3.72f);
    m.rider_low = -0.6666667f;
    m.rider_high = 0.5f;
    m.rider_mass = 4.6875f;

    // Indexed by the enum rather than by position, so reordering the enum cannot mix up the files.
    const char** n = m.asset_names;
    n[BIKE_ASSET_FRAME_MESH] = a.frame;
    n[BIKE_ASSET_FRAME_SHAPE] = "@generic_frame.shp";
    n[BIKE_ASSET_BIKE_TEXTURE] = a.texture;
    n[BIKE_ASSET_FORK_UPPER_MESH] = a.fork_upper;
    n[BIKE_ASSET_FORK_UPPER_SHAPE] = "@generic_fork_upper.shp";
    n[BIKE_ASSET_FORK_LOWER_MESH] = a.fork_lower;
    n[BIKE_ASSET_FORK_LOWER_SHAPE] = "@generic_fork_lower.shp";
    n[BIKE_ASSET_SWINGARM_MESH] = a.swingarm;
    n[BIKE_ASSET_SWINGARM_SHAPE] = "@generic_swingarm.shp";
    n[BIKE_ASSET_FRONT_WHEEL_MESH] = "@front_wheel.zn";
    n[BIKE_ASSET_FRONT_WHEEL_SHAPE] = "@front_wheel.shp";
    n[BIKE_ASSET_REAR_WHEEL_MESH] = "@rear_wheel.zn";
    n[BIKE_ASSET_REAR_WHEEL_SHAPE] = "@rear_wheel.shp";
    n[BIKE_ASSET_WHEEL_TEXTURE] = "@wheels.ppm";
    n[BIKE_ASSET_TORSO_MESH] = "@torso.zn";
    n[BIKE_ASSET_HEAD_MESH] = "@head.zn";
    n[BIKE_ASSET_ARM_UPPER_LEFT] = "@arm_upper_left.zn";
    n[BIKE_ASSET_ARM_UPPER_RIGHT] = "@arm_upper_right.zn";
    n[BIKE_ASSET_ARM_LOWER_LEFT] = "@arm_lower_left.zn";
    n[BIKE_ASSET_ARM_LOWER_RIGHT] = "@arm_lower_right.zn";
    n[BIKE_ASSET_LEG_UPPER_LEFT] = "@leg_upper_left.zn";
    n[BIKE_ASSET_LEG_UPPER_RIGHT] = "@leg_upper_right.zn";
    n[BIKE_ASSET_LEG_LOWER_LEFT] = "@leg_lower_left.zn";
    n[BIKE_ASSET_LEG_LOWER_RIGHT] = "@leg_lower_right.zn";
    n[BIKE_ASSET_RIDER_SHAPE] = "@generic_rider.shp";
    n[BIKE_ASSET_RIDER_TEXTURE] = "@rider.ppm";
    n[BIKE_ASSET_SIDE_PLATES_MESH] = a.side_plates;
    n[BIKE_ASSET_FRONT_PLATE_MESH] = a.front_plate;
    n[BIKE_ASSET_BACK_PLATE_MESH] = "@back_plate.zn";

    // Left and right points mirror each other in x; change them in pairs to keep the rider
    // symmetric.
    set3(m.head_pivot, 0, 2.025f, -0.302f);
    set3(m.shoulder_left, -0.556f, 1.73f, -0.082f);
    set3(m.shoulder_right, 0.556f, 1.73f, -0.082f);
    set3(m.hip_left, -0.269f, 0.275f, 0.9f);
    set3(m.hip_right, 0.269f, 0.275f, 0.9f);
    set3(m.grip_left, -1.097f, 1.145f, 0.753f);
    set3(m.grip_right, 1.097f, 1.145f, 0.753f);
    set3(m.peg_left, -0.6f, -0.557f, 0.584f);
    set3(m.peg_right, 0.6f, -0.557f, 0.584f);
    // Limb lengths must exceed the distances they span. With rider and frame unturned at their
    // rest positions, hip and peg are about 2.42 apart, while thigh and shin reach 3.029, which
    // leaves the knee bent.
    m.upper_arm = 0.9f;
    m.forearm = 1.15f;
    m.thigh = 1.328f;
    m.shin = 1.701f;
    return m;
}

// A later model year: the same bike with a new full-throttle curve.
constexpr RowValues with_torque(RowValues r, const char* name, const RowValues& curve) {
    // r is a copy, so the base row keeps its own name and curve. Masses, gearing and rpm limits
    // carry over unchanged.
    r.name = name;
    for (int i = 0; i < 20; i++)
        r.torque_8_27[i] = curve.torque_8_27[i];
    return r;
}

// Shared by the four rows of each engine class, so an edit here also reaches the later model years
// built from those rows.
constexpr float FOUR_STROKE_FRAME = 4.24f, FOUR_STROKE_FORK = 0.703125f, FOUR_STROKE_ARM = 0.504375f;
constexpr float TWO_STROKE_FRAME = 3.65375f, TWO_STROKE_FORK = 0.7396875f, TWO_STROKE_ARM = 0.541875f;

constexpr RowValues crf250_row = {
    "crf250", FOUR_STROKE_FRAME, FOUR_STROKE_FORK, FOUR_STROKE_ARM, 3.1666667f, 3.9230769f,
    {2.142857f, 1.75f, 1.45f, 1.2272727f, 1.0416666f, -1}, 8000, 12500, 13250, 0,
    {5, 5, 12.5f, 14.3f, 14.2f, 15.2f, 16.4f, 17.9f, 18.5f, 18.8f,
     19, 19.1f, 18.3f, 17.9f, 17.4f, 16.7f, 15.6f, 14.8f, 13.9f, 0}};
constexpr RowValues kx250f_row = {
    "kx250f", FOUR_STROKE_FRAME, FOUR_STROKE_FORK, FOUR_STROKE_ARM, 3.35f, 3.6923077f,
    {2.142857f, 1.7857143f, 1.4444444f, 1.2f, 1.0526316f, -1}, 8000, 12500, 13250, 0,
    {5, 5, 13.2f, 13.8f, 14.8f, 16.1f, 17.4f, 18.5f, 18.8f, 19,
     18.8f, 18.7f, 18.3f, 17.9f, 17, 16.3f, 15.1f, 14.3f, 13.2f, 0}};
constexpr RowValues rmz250_row = {
    "rmz250", FOUR_STROKE_FRAME, FOUR_STROKE_FORK, FOUR_STROKE_ARM, 3.2105262f, 3.6923077f,
    {2.1538463f, 1.7647059f, 1.4705882f, 1.2380953f, 1.0909091f, -1}, 8000, 12500, 13250, 0,
    {5, 5, 13.1f, 14.8f, 15.2f, 16.3f, 17.2f, 18.4f, 19, 19.3f,
     18.9f, 18.4f, 17.9f, 17.4f, 16.6f, 16.2f, 15.5f, 14.7f, 14, 0}};
// The curve stays at 5 up to 5500 rpm, then jumps to 13.7 at 6000.
constexpr RowValues yz250f_row = {
    "yz250f", FOUR_STROKE_FRAME, FOUR_STROKE_FORK, FOUR_STROKE_ARM, 3.3529413f, 3.6923077f,
    {2.142857f, 1.75f, 1.45f, 1.2272727f, 1.0416666f, -1}, 8000, 12500, 13250, 0,
    {5, 5, 5, 5, 13.7f, 15.4f, 17.5f, 18.6f, 18.9f, 19,
     18.9f, 18.3f, 18.1f, 17.7f, 16.8f, 15.8f, 14.9f, 14, 13, 0}};
constexpr RowValues cr125_row = {
    "cr125", TWO_STROKE_FRAME, TWO_STROKE_FORK, TWO_STROKE_ARM, 3.15f, 4,
    {2.357143f, 1.8666667f, 1.5789474f, 1.2941177f, 1.1333333f, -1}, 9400, 12000, 12750, 1,
    {7, 7, 9.453804f, 10.217747f, 10.329156f, 10.66583f, 11.404588f, 12.465015f, 13.261586f,
     14.149811f, 14.764274f, 15.811625f, 15.966424f, 15.9064f, 15.756339f, 15.116952f,
     12.736374f, 2.100845f, 0, 0}};
// Sixth is a positive 1, not the -1 marker, so this bike has six gears.
constexpr RowValues kx125_row = {
    "kx125", TWO_STROKE_FRAME, TWO_STROKE_FORK, TWO_STROKE_ARM, 3.2f, 3.9230769f,
    {2.3846154f, 1.8571428f, 1.5294118f, 1.2941177f, 1.125f, 1}, 9400, 12000, 12750, 1,
    {7, 7, 10.189099f, 10.026761f, 10.154085f, 11.312244f, 12.00483f, 12.324959f, 13.064631f,
     14.644127f, 15.873053f, 16.806763f, 16.596678f, 16.456621f, 16.186058f, 14.249211f,
     10.241621f, 5.504215f, 0, 0}};
// Still pulls at 13500 rpm, where the other curves have reached zero, and its rev limit of 13750
// is higher to match.
constexpr RowValues rm125_row = {
    "rm125", TWO_STROKE_FRAME, TWO_STROKE_FORK, TWO_STROKE_ARM, 3.368421f, 4.1666665f,
    {2.0714285f, 1.6875f, 1.4444444f, 1.2f, 1.0526316f, 0.95f}, 9400, 12000, 13750, 1,
    {5, 7.002817f, 9.033635f, 10.122254f, 9.803944f, 9.696209f, 11.254528f, 11.90479f,
     12.145512f, 13.284757f, 14.530846f, 15.203485f, 16.22903f, 16.506641f, 16.472536f,
     16.441399f, 15.318663f, 12.605071f, 10.504226f, 4.2795f}};
constexpr RowValues yz125_row = {
    "yz125", TWO_STROKE_FRAME, TWO_STROKE_FORK, TWO_STROKE_ARM, 3.368421f, 3.6923077f,
    {2.3846154f, 1.9333333f, 1.5882353f, 1.3529412f, 1.2f, 1.0952381f}, 9400, 12000, 12750, 1,
    {5, 8, 11.554649f, 10.790705f, 10.504226f, 12.120261f, 13.130283f, 13.655494f, 13.786797f,
     14.27339f, 14.880987f, 15.369342f, 15.861382f, 15.706319f, 15.660846f, 15.162622f,
     13.655494f, 5.042029f, 0, 0}};

// Full-throttle curves of the 2007 engines (only the curve is used).
constexpr RowValues crf250_2007_curve = {
    "", 0, 0, 0, 0, 0, {}, 0, 0, 0, 0,
    {5, 5, 5, 10.5f, 16, 16.8f, 17.6f, 18.6f, 19, 19, 19, 18.5f, 18, 17.5f, 16.9f, 16.1f, 15.4f,
     14.7f, 13.6f, 0}};
// The zeros only fill the places before the curve. Such a row goes to with_torque as its curve
// argument, never to make_model, where it would give a bike without mass or gears.
constexpr RowValues kx250f_2007_curve = {
    "", 0, 0, 0, 0, 0, {}, 0, 0, 0, 0,
    {5, 5, 5, 10, 15.2f, 16.8f, 18.4f, 19.3f, 19.6f, 19.5f, 19.4f, 19.2f, 18.6f, 17.7f, 17.1f,
     16.1f, 15.2f, 14.1f, 13.4f, 0}};
constexpr RowValues rmz250_2007_curve = {
    "", 0, 0, 0, 0, 0, {}, 0, 0, 0, 0,
    {5, 5, 10, 15.6f, 16.2f, 17.3f, 18, 19, 19.9f, 19.9f, 19.5f, 18.7f, 18.2f, 17.5f, 17, 16.3f,
     15.6f, 14.7f, 14, 0}};
constexpr RowValues yz250f_2007_curve = {
    "", 0, 0, 0, 0, 0, {}, 0, 0, 0, 0,
    {5, 5, 5, 9, 13, 15, 17.4f, 18.2f, 18.3f, 18.3f, 17.7f, 17.6f, 17.2f, 16.7f, 16.1f, 15.3f,
     14.5f, 13.4f, 12.7f, 0}};

constexpr BikeModel model_crf250 = make_model(crf250_row, BIKE_ASSETS("crf250", "@crf250.ppm"));
constexpr BikeModel model_kx250f = make_model(kx250f_row, BIKE_ASSETS("kx250f", "@kx250f.ppm"));
constexpr BikeModel model_rmz250 = make_model(rmz250_row, BIKE_ASSETS("rmz250", "@rmz250.ppm"));
constexpr BikeModel model_yz250f = make_model(yz250f_row, BIKE_ASSETS("yz250f", "@yz250f.ppm"));
constexpr BikeModel model_cr125 = make_model(cr125_row, BIKE_ASSETS("cr125", "@cr125.ppm"));
constexpr BikeModel model_kx125 = make_model(kx125_row, BIKE_ASSETS("kx125", "@kx125.ppm"));
constexpr BikeModel model_rm125 = make_model(rm125_row, BIKE_ASSETS("rm125", "@rm125.ppm"));
constexpr BikeModel model_yz125 = make_model(yz125_row, BIKE_ASSETS("yz125", "@yz125.ppm"));
constexpr BikeModel model_crf250_2007 =
    make_model(with_torque(crf250_row, "crf250(2007)", crf250_2007_curve),
               BIKE_ASSETS("crf250", "@crf250.ppm"));
constexpr BikeModel model_kx250f_2007 =
    make_model(with_torque(kx250f_row, "kx250f(2007)", kx250f_2007_curve),
               BIKE_ASSETS("kx250f", "@kx250f.ppm"));
constexpr BikeModel model_rmz250_2007 =
    make_model(with_torque(rmz250_row, "rmz250(2007)", rmz250_2007_curve),
               BIKE_ASSETS("rmz250", "@rmz250.ppm"));
constexpr BikeModel model_yz250f_2007 =
    make_model(with_torque(yz250f_row, "yz250f(2007)", yz250f_2007_curve),
               BIKE_ASSETS("yz250f", "@yz250f.ppm"));
// Takes the 2007 curve despite its name; apart from its name, only the texture sets it apart from
// model_yz250f_2007.
constexpr BikeModel model_yz250f_se_2006 =
    make_model(with_torque(yz250f_row, "yz250f_se(2006)", yz250f_2007_curve),
               BIKE_ASSETS("yz250f", "@yz250f_se.ppm"));

#undef BIKE_ASSETS

}  // namespace

// A new model needs its entry here and a higher BIKE_MODEL_COUNT. The closing null ends the search
// loop, so it must stay last.
const BikeModel* const bike_models[BIKE_MODEL_COUNT + 1] = {
    &model_crf250,      &model_kx250f,      &model_rmz250,      &model_yz250f,
    &model_cr125,       &model_kx125,       &model_rm125,       &model_yz125,
    &model_crf250_2007, &model_kx250f_2007, &model_rmz250_2007, &model_yz250f_2007,
    &model_yz250f_se_2006, nullptr};

// The result points into static data: it stays valid for the whole run and must not be freed.
const BikeModel* bike_models_find(const char* name) {
    const BikeModel* found = nullptr;
    if (!name)
        return nullptr;
    // There is no early exit, so a later match overwrites an earlier one. Whole names are
    // compared: "crf250" does not match "crf250(2007)".
    for (int i = 0; bike_models[i]; i++)
        if (std::strcmp(bike_models[i]->name, name) == 0)
            found = bike_models[i];
    return found;
}
