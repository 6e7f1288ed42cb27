// The bike model table: the static description of every bike a rider can
// choose (geometry, masses, suspension, gearbox, torque curves, rider
// skeleton and asset names).  Rest frame: x to the rider's right, y up, z
// toward the rear (forward is -z), ground at y = 0; feet, slugs, radians.
#pragma once

// One wheel of a model (eight floats).
struct BikeModelWheel {
    float axle_pos[3];   // rest position of the wheel centre
    float ring_radius;   // axle to the centre of the tyre tube
    float tube_radius;   // radius of the tyre tube (outer radius ring + tube)
    float tire_mass;
    float hub_radius;
    float hub_mass;
};

// Indices into BikeModel::asset_names.
enum {
    BIKE_ASSET_FRAME_MESH,
    BIKE_ASSET_FRAME_SHAPE,
    BIKE_ASSET_BIKE_TEXTURE,
    BIKE_ASSET_FORK_UPPER_MESH,
    BIKE_ASSET_FORK_UPPER_SHAPE,
    BIKE_ASSET_FORK_LOWER_MESH,
    BIKE_ASSET_FORK_LOWER_SHAPE,
    BIKE_ASSET_SWINGARM_MESH,
    BIKE_ASSET_SWINGARM_SHAPE,
    BIKE_ASSET_FRONT_WHEEL_MESH,
    BIKE_ASSET_FRONT_WHEEL_SHAPE,
    BIKE_ASSET_REAR_WHEEL_MESH,
    BIKE_ASSET_REAR_WHEEL_SHAPE,
    BIKE_ASSET_WHEEL_TEXTURE,
    BIKE_ASSET_TORSO_MESH,
    BIKE_ASSET_HEAD_MESH,
    BIKE_ASSET_ARM_UPPER_LEFT,
    BIKE_ASSET_ARM_UPPER_RIGHT,
    BIKE_ASSET_ARM_LOWER_LEFT,
    BIKE_ASSET_ARM_LOWER_RIGHT,
    BIKE_ASSET_LEG_UPPER_LEFT,
    BIKE_ASSET_LEG_UPPER_RIGHT,
    BIKE_ASSET_LEG_LOWER_LEFT,
    BIKE_ASSET_LEG_LOWER_RIGHT,
    BIKE_ASSET_RIDER_SHAPE,
    BIKE_ASSET_RIDER_TEXTURE,
    BIKE_ASSET_SIDE_PLATES_MESH,
    BIKE_ASSET_FRONT_PLATE_MESH,
    BIKE_ASSET_BACK_PLATE_MESH,
    BIKE_ASSET_COUNT
};

enum { BIKE_TORQUE_ENTRIES = 50 };  // entry i is the torque at 500 * i rpm

struct BikeModel {
    const char* name;
    BikeModelWheel front_wheel;
    BikeModelWheel rear_wheel;
    float frame_pos[3];
    float frame_mass;
    float frame_box[3];       // sides of the frame's mass box
    float steer_top[3];       // upper steering point: fork upper rests here
    float swingarm_pos[3];
    float swingarm_pivot[3];
    float steer_bottom[3];    // lower steering point: fork lower rests here
    float fork_spacing;
    float fork_length;
    float fork_mass;          // of EACH of the two fork bodies
    float fork_spring;
    float fork_damping;
    float fork_travel;
    float swingarm_mass;
    float rear_spring;
    float rear_damping;
    float swingarm_travel;    // radians
    float primary_ratio;
    float final_ratio;
    float gear_ratio[6];      // gears 1 to 6; <= 0 means no such gear
    float engine_inertia;
    float torque_closed[BIKE_TORQUE_ENTRIES];
    float torque_open[BIKE_TORQUE_ENTRIES];
    float shift_down_rpm;
    float shift_up_rpm;
    float rev_limit_rpm;
    int two_stroke;
    float rider_axis[3];      // direction of the rider slider
    float rider_pos[3];
    float rider_low;
    float rider_high;
    float rider_mass;
    const char* asset_names[BIKE_ASSET_COUNT];
    // Rider skeleton for drawing: head, shoulders and hips in the rider
    // body's frame, grips in the fork upper's, pegs in the frame's.
    float head_pivot[3];
    float shoulder_left[3];
    float shoulder_right[3];
    float hip_left[3];
    float hip_right[3];
    float grip_left[3];
    float grip_right[3];
    float peg_left[3];
    float peg_right[3];
    float upper_arm;
    float forearm;
    float thigh;
    float shin;
};

enum { BIKE_MODEL_COUNT = 13 };

// The 13 rows in menu order, then NULL.
extern const BikeModel* const bike_models[BIKE_MODEL_COUNT + 1];

// The row whose name equals name exactly (the last one when several do), or
// NULL.
const BikeModel* bike_models_find(const char* name);
